/*
 * Turns Winsock error numbers into text and into standard C++ error codes. One constant table
 * holds, for each number it knows, the symbol, a sentence on the likely cause and, for many, a
 * portable std::errc condition. Both the plain text functions and the error category read that
 * table through the same search, so a new row reaches all of them at once. A std::error_code made
 * here carries only the number and a reference to the category; text and comparisons are worked
 * out when asked for. A number without a row is still accepted and gets a general text.
 */
#include "drennic_network/core/winsock_errors.h"

#include <cstring>
#include <string>

namespace drennic {

namespace {

// One row of the table. Both strings are literals, so the pointers given to callers need no
// freeing and do not depend on any call's lifetime.
struct WinsockError {
    // The key of the search, so it has to be unique: of two rows with one number, only the first
    // would be found.
    int code;
    const char* name;
    const char* meaning;
    // The portable condition it compares equal to; a default errc{} for none.
    std::errc condition;
};

// Its value is 0, which no std::errc enumerator has, so it cannot be mistaken for a real
// condition.
constexpr std::errc noCondition = std::errc{};

// By number, as Winsock's headers list them. The numbers are written out
// rather than taken from a header, so that every build has the same table.
const WinsockError winsockErrors[] = {
    {6, "WSA_INVALID_HANDLE", "an event handle given to the socket library is not valid: a program fault",
     std::errc::bad_file_descriptor},
    {8, "WSA_NOT_ENOUGH_MEMORY", "the system ran out of memory: close other programs or ask for less",
     std::errc::not_enough_memory},
    {87, "WSA_INVALID_PARAMETER", "a parameter given to the socket library is not valid: a program fault",
     std::errc::invalid_argument},
    {995, "WSA_OPERATION_ABORTED", "the operation was cancelled because its socket was closed",
     std::errc::operation_canceled},
    {996, "WSA_IO_INCOMPLETE", "an overlapped operation has not finished yet", noCondition},
    {997, "WSA_IO_PENDING", "an overlapped operation has started and will finish later", noCondition},
    {10004, "WSAEINTR", "a blocking call was interrupted, by a signal or a cancel: try again", std::errc::interrupted},
    {10009, "WSAEBADF", "the file handle given is not valid: a program fault", std::errc::bad_file_descriptor},
    {10013, "WSAEACCES",
     "permission denied: a port below 1024 needs privileges, broadcast needs SO_BROADCAST, or another program holds "
     "the port exclusively",
     std::errc::permission_denied},
    {10014, "WSAEFAULT", "a buffer or address given to the call is not valid memory, or too short: a program fault",
     std::errc::bad_address},
    {10022, "WSAEINVAL",
     "an argument is not valid: a negative length, or a call in the wrong state (listen before bind)",
     std::errc::invalid_argument},
    {10024, "WSAEMFILE", "too many open sockets: close some, or raise the limit on open files",
     std::errc::too_many_files_open},
    {10035, "WSAEWOULDBLOCK",
     "the call would have to wait on a non-blocking socket: wait until the socket is ready, then try again",
     std::errc::operation_would_block},
    {10036, "WSAEINPROGRESS", "a blocking operation is already under way on this socket",
     std::errc::operation_in_progress},
    {10037, "WSAEALREADY", "an operation is already under way on this non-blocking socket, such as a connect",
     std::errc::connection_already_in_progress},
    {10038, "WSAENOTSOCK", "the handle is not a socket, or the socket was already closed", std::errc::not_a_socket},
    {10039, "WSAEDESTADDRREQ", "no destination address was given for the send",
     std::errc::destination_address_required},
    {10040, "WSAEMSGSIZE",
     "the message is longer than the buffer or the protocol allows: use a bigger buffer, or send less",
     std::errc::message_size},
    {10041, "WSAEPROTOTYPE", "the protocol does not fit the socket's type (TCP on a datagram socket)",
     std::errc::wrong_protocol_type},
    {10042, "WSAENOPROTOOPT", "the socket option or its level is unknown or not supported here",
     std::errc::no_protocol_option},
    {10043, "WSAEPROTONOSUPPORT", "the protocol is not supported or not installed on this system",
     std::errc::protocol_not_supported},
    {10044, "WSAESOCKTNOSUPPORT", "the socket type is not supported for this address family", noCondition},
    {10045, "WSAEOPNOTSUPP", "the operation is not supported on this kind of socket (listen on UDP)",
     std::errc::operation_not_supported},
    {10046, "WSAEPFNOSUPPORT", "the protocol family is not supported or not installed on this system", noCondition},
    {10047, "WSAEAFNOSUPPORT",
     "the address family is not supported here: an IPv6 address where IPv4 is expected, or the reverse",
     std::errc::address_family_not_supported},
    {10048, "WSAEADDRINUSE",
     "the address and port are already in use: another program holds the port, choose another or stop it",
     std::errc::address_in_use},
    {10049, "WSAEADDRNOTAVAIL",
     "the address is not valid here: not one of this machine's addresses, or port 0 or address 0 as a destination",
     std::errc::address_not_available},
    {10050, "WSAENETDOWN", "the network is down: check the network adapter and its connection",
     std::errc::network_down},
    {10051, "WSAENETUNREACH", "no route to that network: check the address, the routes and the gateway",
     std::errc::network_unreachable},
    {10052, "WSAENETRESET", "the connection broke while it was kept alive, or a time-to-live ran out",
     std::errc::network_reset},
    {10053, "WSAECONNABORTED", "this machine aborted the connection: a time-out on the data, or a protocol error",
     std::errc::connection_aborted},
    {10054, "WSAECONNRESET",
     "the peer reset the connection: it closed without reading everything, stopped, or a firewall cut it",
     std::errc::connection_reset},
    {10055, "WSAENOBUFS", "no buffer space: the system is short of memory, or too many connections are open",
     std::errc::no_buffer_space},
    {10056, "WSAEISCONN", "the socket is already connected", std::errc::already_connected},
    {10057, "WSAENOTCONN", "the socket is not connected, or a datagram send gave no address", std::errc::not_connected},
    {10058, "WSAESHUTDOWN", "the socket's sending or receiving side was already shut down", noCondition},
    {10059, "WSAETOOMANYREFS", "too many references to a kernel object", noCondition},
    {10060, "WSAETIMEDOUT",
     "the peer did not answer in time: the host is down or unreachable, a firewall drops the packets, or the time "
     "limit is too short",
     std::errc::timed_out},
    {10061, "WSAECONNREFUSED",
     "the host refused the connection: nothing listens on that port there, or a firewall rejected it",
     std::errc::connection_refused},
    {10062, "WSAELOOP", "a name could not be translated: too many levels of links",
     std::errc::too_many_symbolic_link_levels},
    {10063, "WSAENAMETOOLONG", "a name is too long", std::errc::filename_too_long},
    {10064, "WSAEHOSTDOWN", "the host is down: check that it is switched on and on the network",
     std::errc::host_unreachable},
    {10065, "WSAEHOSTUNREACH",
     "no route to the host: no machine answers at that address on the local network, or a router says so",
     std::errc::host_unreachable},
    {10066, "WSAENOTEMPTY", "the directory is not empty", std::errc::directory_not_empty},
    {10067, "WSAEPROCLIM", "too many processes use the socket library at once: end some of them", noCondition},
    {10068, "WSAEUSERS", "the user quota ran out", noCondition},
    {10069, "WSAEDQUOT", "the disk quota ran out", noCondition},
    {10070, "WSAESTALE", "a file handle refers to something no longer there", noCondition},
    {10071, "WSAEREMOTE", "the item is not available locally", noCondition},
    {10091, "WSASYSNOTREADY", "the network subsystem is not ready: check the system's network configuration",
     noCondition},
    {10092, "WSAVERNOTSUPPORTED", "the socket library does not give the version asked for", noCondition},
    {10093, "WSANOTINITIALISED", "the socket library was not started: a program must call WSAStartup first",
     noCondition},
    {10101, "WSAEDISCON", "the peer is closing the connection gracefully", noCondition},
    {10102, "WSAENOMORE", "no more results from the lookup", noCondition},
    {10103, "WSAECANCELLED", "the lookup was cancelled", std::errc::operation_canceled},
    {10104, "WSAEINVALIDPROCTABLE", "a socket provider's call table is not valid: reinstall the provider", noCondition},
    {10105, "WSAEINVALIDPROVIDER", "a socket provider is not valid: reinstall the provider", noCondition},
    {10106, "WSAEPROVIDERFAILEDINIT", "a socket provider failed to start: reinstall the provider", noCondition},
    {10107, "WSASYSCALLFAILURE", "a system call failed that should never fail: the system itself is in trouble",
     noCondition},
    {10108, "WSASERVICE_NOT_FOUND", "no such service is known in the name space given", noCondition},
    {10109, "WSATYPE_NOT_FOUND", "the service or class type was not found: check the port or service name",
     noCondition},
    {11001, "WSAHOST_NOT_FOUND", "no such host is known: check the name's spelling and the name server", noCondition},
    {11002, "WSATRY_AGAIN", "the name server did not answer in time, or is failing for now: try again later",
     std::errc::resource_unavailable_try_again},
    {11003, "WSANO_RECOVERY", "the name lookup failed for good: the name server refused or failed the request",
     noCondition},
    {11004, "WSANO_DATA", "the name is known but has no address of the kind asked for (no IPv4 address)", noCondition},
};

// A plain search from the first row, which does not rely on the rows being sorted. A number that
// is not listed, 0 among them, gives null, so each caller tests the result before it reads a
// field.
const WinsockError* FindWinsockError(int code) {
    // Bound by reference because the address of the row itself is handed out; the address of a
    // loop copy would dangle after the return.
    for (const WinsockError& error : winsockErrors) {
        if (error.code == code) {
            return &error;
        }
    }
    return nullptr;
}

// Has no data members: its answers come from the table and the number passed in, so one shared
// object serves every error code. The standard library calls these overrides when a code is
// printed, described or compared with a condition.
class WinsockCategory : public std::error_category {
public:
    // Also what streaming an error_code puts before the number, as in "winsock:10061".
    const char* name() const noexcept override { return "winsock"; }

    std::string message(int code) const override {
        const WinsockError* error = FindWinsockError(code);
        if (error == nullptr) {
            // With no symbol to show, the number itself goes into the text: 12345 gives "Winsock
            // error 12345: an error number that Winsock does not define".
            return "Winsock error " + std::to_string(code) + ": " + WinsockErrorMeaning(code);
        }
        // The first part is made a std::string because two char pointers cannot be joined with +.
        // For 10061 the text starts "WSAECONNREFUSED: the host refused the connection".
        return std::string(error->name) + ": " + error->meaning;
    }

    // By name as well as by address: a layer built as a DLL with a C++
    // run-time of its own has a generic category of its own, so its caller's
    // std::errc conditions would otherwise never compare equal.
    bool equivalent(int code, const std::error_condition& condition) const noexcept override {
        const WinsockError* error = FindWinsockError(code);
        // The address test comes first and settles the usual case without comparing text.
        bool generic = &condition.category() == &std::generic_category()
                       || std::strcmp(condition.category().name(), "generic") == 0;
        // The null test must stand before the row is read. The noCondition test keeps a code such
        // as 10058 from matching a generic condition of value 0, which stands for no error.
        if (error != nullptr && error->condition != noCondition && generic) {
            // Only the values are compared, as the category was settled above: 10054 matches
            // std::errc::connection_reset. Several codes may match one condition, as 10064 and
            // 10065 both match host_unreachable, so a condition does not lead back to a single
            // code.
            return condition.value() == static_cast<int>(error->condition);
        }
        // Reached for a code without a portable condition, or a condition of another category.
        // This comparison needs the same category object as well as the same value, so 10058
        // matches no generic condition here.
        return default_error_condition(code) == condition;
    }

    // The portable form of a code, for callers that ask for it directly and for the last step of
    // equivalent().
    std::error_condition default_error_condition(int code) const noexcept override {
        const WinsockError* error = FindWinsockError(code);
        if (error == nullptr || error->condition == noCondition) {
            // The number stays in this category instead of being forced onto a near std::errc:
            // 10093 becomes condition 10093 of "winsock".
            return std::error_condition(code, *this);
        }
        // Gives a condition of the generic category, so the Winsock number is gone from it: 10060
        // becomes std::errc::timed_out.
        return std::make_error_condition(error->condition);
    }
};

} // namespace

// Null for a number without a row, so the result must be tested before it is used as text.
const char* WinsockErrorName(int code) {
    const WinsockError* error = FindWinsockError(code);
    return error == nullptr ? nullptr : error->name;
}

// Unlike the name, the meaning is never null: an unlisted number gets a fixed sentence, which
// message() also relies on.
const char* WinsockErrorMeaning(int code) {
    const WinsockError* error = FindWinsockError(code);
    return error == nullptr ? "an error number that Winsock does not define" : error->meaning;
}

// Categories are compared by address, so codes must all refer to this one object to compare equal.
// As a local static it is built on the first call, even one made while another file's globals are
// being set up, and C++ makes that first call thread-safe.
const std::error_category& WinsockErrorCategory() {
    static const WinsockCategory category;
    return category;
}

// The number is taken as it is, without a search: 0 gives a code that tests false, as success
// does, and an unlisted number is kept for message() to show.
std::error_code MakeWinsockErrorCode(int code) {
    return std::error_code(code, WinsockErrorCategory());
}

} // namespace drennic
