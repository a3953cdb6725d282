// Winsock's behaviour over the BSD socket calls; the contract is written at the
// top of core/socket_api.h.
//
// errno carries the last error, as it does for every other call on this
// system, and WSAGetLastError translates it when it is read. Failures that have
// no errno of their own (the resolver's, a clean-up with nothing started) are
// stored as their Winsock number, which lies above every errno value.
//
// As in Winsock, every socket call fails with WSANOTINITIALISED while no
// start-up is in force (before WSAStartup, after the last WSACleanup), so a
// program that forgot its start-up fails here as it would on Windows; and the
// clean-up that ends the last start-up closes every socket still open.

#include "drennic_network/core/socket_api.h"
#include "drennic_network/core/posix/startup_state.h"
#include "drennic_network/core/posix/system_socket.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int firstWinsockNumber = 10000;

std::atomic<int> startupCount{0};

// What this layer knows of each socket, by descriptor, so that Winsock's
// behaviour costs no extra system call on the usual path. A socket's flags are
// set when this layer creates it (socket, accept), added to by bind and
// shutdown, and cleared when it is closed (closesocket), so that a number the
// system hands out again starts with nothing of the socket before it.
enum SocketFlag : unsigned char {
    TypeKnown = 1,
    StreamType = 2,
    // Bound by this layer, so listen need not ask the system whether it is.
    BoundHere = 4,
    // Its sending side was shut down here: a later send fails with
    // WSAESHUTDOWN, where Linux says EPIPE for that and a vanished peer alike.
    SendingShutDown = 8,
};

std::mutex socketFlagsMutex;
std::vector<unsigned char> socketFlags;

int ToDescriptor(SOCKET s) {
    return static_cast<int>(s);
}

int Fail(int errorNumber) {
    errno = errorNumber;
    return SOCKET_ERROR;
}

unsigned char FlagsOf(int descriptor) {
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= socketFlags.size()) {
        return 0;
    }
    return socketFlags[static_cast<std::size_t>(descriptor)];
}

// The descriptor's flags become (its flags & kept) | added.
void UpdateFlags(int descriptor, unsigned char kept, unsigned char added) {
    if (descriptor < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    std::size_t index = static_cast<std::size_t>(descriptor);
    if (index >= socketFlags.size()) {
        if (added == 0) {
            return;
        }
        socketFlags.resize(index + 1, 0);
    }
    socketFlags[index] = static_cast<unsigned char>((socketFlags[index] & kept) | added);
}

// A socket this layer has just made: its flags start afresh.
void StartSocketFlags(int descriptor, unsigned char flags) {
    UpdateFlags(descriptor, 0, flags);
}

void AddSocketFlags(int descriptor, unsigned char flags) {
    UpdateFlags(descriptor, 0xff, flags);
}

void ForgetSocket(int descriptor) {
    UpdateFlags(descriptor, 0, 0);
}

// What Winsock does when its last start-up ends: every socket this layer made
// and did not close is closed, and its number forgotten, so that a later
// closesocket of it cannot close whatever the system gave that number to.
void CloseEverySocket() {
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    for (std::size_t descriptor = 0; descriptor < socketFlags.size(); ++descriptor) {
        if ((socketFlags[descriptor] & TypeKnown) != 0) {
            ::close(static_cast<int>(descriptor));
        }
    }
    socketFlags.clear();
}

bool IsStreamSocket(int descriptor) {
    unsigned char flags = FlagsOf(descriptor);
    if ((flags & TypeKnown) != 0) {
        return (flags & StreamType) != 0;
    }
    int type = 0;
    socklen_t length = sizeof(type);
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Linux lets listen pick a port for a socket that was never bound; Winsock
// refuses it with WSAEINVAL.
bool IsUnboundInternetSocket(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    if (address.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(address).sin_port == 0;
    }
    if (address.ss_family == AF_INET6) {
        return reinterpret_cast<const sockaddr_in6&>(address).sin6_port == 0;
    }
    return false;
}

// One receive for recv and recvfrom alike, through recvmsg so that a datagram
// cut short by the buffer is seen and failed with WSAEMSGSIZE, as Winsock does.
int ReceiveMessage(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength) {
    if (length < 0) {
        return Fail(EFAULT);
    }
    iovec part{data, static_cast<std::size_t>(length)};
    msghdr message{};
    if (from != nullptr && fromLength != nullptr) {
        message.msg_name = from;
        message.msg_namelen = static_cast<socklen_t>(*fromLength);
    }
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received = ::recvmsg(ToDescriptor(s), &message, flags);
    if (received < 0) {
        return SOCKET_ERROR;
    }
    if (from != nullptr && fromLength != nullptr) {
        *fromLength = static_cast<int>(message.msg_namelen);
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        return Fail(EMSGSIZE);
    }
    return static_cast<int>(received);
}

// Never SIGPIPE: a send to a peer that has gone fails as a call, as on Windows.
int SendFailure(SOCKET s) {
    if (errno == EPIPE) {
        errno = (FlagsOf(ToDescriptor(s)) & SendingShutDown) != 0 ? ESHUTDOWN : ECONNRESET;
    }
    return SOCKET_ERROR;
}

int TranslateResolverError(int result) {
    switch (result) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSAHOST_NOT_FOUND;
#endif
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    default: return WSANO_RECOVERY;
    }
}

struct ResolvedEntry {
    ADDRINFOA info;
    sockaddr_storage address;
};

void FreeEntries(ADDRINFOA* entry) {
    while (entry != nullptr) {
        ADDRINFOA* next = entry->ai_next;
        delete[] entry->ai_canonname;
        delete reinterpret_cast<ResolvedEntry*>(entry);
        entry = next;
    }
}

// Copies the system's list into entries of Winsock's shape; null when memory
// runs out.
ADDRINFOA* CopyEntries(const addrinfo* source) {
    ADDRINFOA* first = nullptr;
    ADDRINFOA** link = &first;
    for (; source != nullptr; source = source->ai_next) {
        ResolvedEntry* entry = new (std::nothrow) ResolvedEntry{};
        if (entry == nullptr) {
            FreeEntries(first);
            return nullptr;
        }
        *link = &entry->info;
        link = &entry->info.ai_next;
        entry->info.ai_flags = source->ai_flags;
        entry->info.ai_family = source->ai_family;
        entry->info.ai_socktype = source->ai_socktype;
        entry->info.ai_protocol = source->ai_protocol;
        std::size_t addressLength = std::min<std::size_t>(source->ai_addrlen, sizeof(entry->address));
        std::memcpy(&entry->address, source->ai_addr, addressLength);
        entry->info.ai_addrlen = addressLength;
        entry->info.ai_addr = reinterpret_cast<sockaddr*>(&entry->address);
        if (source->ai_canonname != nullptr) {
            std::size_t nameLength = std::strlen(source->ai_canonname) + 1;
            entry->info.ai_canonname = new (std::nothrow) char[nameLength];
            if (entry->info.ai_canonname == nullptr) {
                FreeEntries(first);
                return nullptr;
            }
            std::memcpy(entry->info.ai_canonname, source->ai_canonname, nameLength);
        }
    }
    return first;
}

int TranslateErrno(int errorNumber) {
    switch (errorNumber) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case ENFILE: return WSAEMFILE;
    case ENOMEM: return WSA_NOT_ENOUGH_MEMORY;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSASYSCALLFAILURE;
    }
}

} // namespace

bool SocketLibraryStarted() noexcept {
    return startupCount.load(std::memory_order_relaxed) > 0;
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
    if (data == nullptr) {
        return WSAEFAULT;
    }
    const unsigned major = versionRequested & 0xffu;
    const unsigned minor = (versionRequested >> 8) & 0xffu;
    if (major < 1) {
        return WSAVERNOTSUPPORTED;
    }
    const WORD highest = MAKEWORD(2, 2);
    bool aboveHighest = major > 2 || (major == 2 && minor > 2);
    *data = WSADATA{};
    data->wVersion = aboveHighest ? highest : versionRequested;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "WinSock 2.0 over BSD sockets");
    std::strcpy(data->szSystemStatus, "Running");
    ++startupCount;
    return 0;
}

int WSACleanup() {
    int count = startupCount.load();
    while (count > 0) {
        if (startupCount.compare_exchange_weak(count, count - 1)) {
            if (count == 1) {
                CloseEverySocket();
            }
            return 0;
        }
    }
    return Fail(WSANOTINITIALISED);
}

int WSAGetLastError() {
    int errorNumber = errno;
    return errorNumber >= firstWinsockNumber ? errorNumber : TranslateErrno(errorNumber);
}

// Stored so that WSAGetLastError gives the same number back: the one Winsock
// number below the errno range that this layer gives is kept as its errno.
void WSASetLastError(int error) {
    errno = error == WSA_NOT_ENOUGH_MEMORY ? ENOMEM : error;
}

SOCKET socket(int family, int type, int protocol) {
    if (!SocketLibraryStarted()) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    int descriptor = SystemSocket(family, type, protocol);
    if (descriptor < 0) {
        return INVALID_SOCKET;
    }
    const int baseType = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    StartSocketFlags(descriptor, static_cast<unsigned char>(TypeKnown | (baseType == SOCK_STREAM ? StreamType : 0)));
    return static_cast<SOCKET>(descriptor);
}

int closesocket(SOCKET s) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    ForgetSocket(ToDescriptor(s));
    return ::close(ToDescriptor(s)) == 0 ? 0 : SOCKET_ERROR;
}

// Windows lets a stream socket bind to a port whose last connection is still
// in TIME_WAIT; on Linux that takes SO_REUSEADDR before the bind, which
// accepted sockets inherit. Datagram sockets never get it: there it would let
// a second socket share a held port.
int bind(SOCKET s, const sockaddr* name, int nameLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    int descriptor = ToDescriptor(s);
    if (IsStreamSocket(descriptor)) {
        int enable = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    }
    if (::bind(descriptor, name, static_cast<socklen_t>(nameLength)) != 0) {
        return SOCKET_ERROR;
    }
    AddSocketFlags(descriptor, BoundHere);
    return 0;
}

int listen(SOCKET s, int backlog) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    int descriptor = ToDescriptor(s);
    if ((FlagsOf(descriptor) & BoundHere) == 0 && IsUnboundInternetSocket(descriptor)) {
        return Fail(EINVAL);
    }
    return ::listen(descriptor, backlog) == 0 ? 0 : SOCKET_ERROR;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    if (!SocketLibraryStarted()) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    socklen_t length = addressLength != nullptr ? static_cast<socklen_t>(*addressLength) : 0;
    int accepted = ::accept(ToDescriptor(s), address, addressLength != nullptr ? &length : nullptr);
    if (accepted < 0) {
        return INVALID_SOCKET;
    }
    StartSocketFlags(accepted, TypeKnown | StreamType);
    if (addressLength != nullptr) {
        *addressLength = static_cast<int>(length);
    }
    return static_cast<SOCKET>(accepted);
}

// A non-blocking connect that has begun says EINPROGRESS here and
// WSAEWOULDBLOCK in Winsock.
int connect(SOCKET s, const sockaddr* name, int nameLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (::connect(ToDescriptor(s), name, static_cast<socklen_t>(nameLength)) == 0) {
        return 0;
    }
    return errno == EINPROGRESS ? Fail(EWOULDBLOCK) : SOCKET_ERROR;
}

int send(SOCKET s, const char* data, int length, int flags) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (length < 0) {
        return Fail(EINVAL);
    }
    ssize_t sent = ::send(ToDescriptor(s), static_cast<const void*>(data), static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
    return sent < 0 ? SendFailure(s) : static_cast<int>(sent);
}

int recv(SOCKET s, char* data, int length, int flags) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    return ReceiveMessage(s, data, length, flags, nullptr, nullptr);
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (length < 0) {
        return Fail(EINVAL);
    }
    ssize_t sent = ::sendto(ToDescriptor(s), static_cast<const void*>(data), static_cast<std::size_t>(length), flags | MSG_NOSIGNAL, to,
                            static_cast<socklen_t>(toLength));
    return sent < 0 ? SendFailure(s) : static_cast<int>(sent);
}

int recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    return ReceiveMessage(s, data, length, flags, from, fromLength);
}

int shutdown(SOCKET s, int how) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (::shutdown(ToDescriptor(s), how) != 0) {
        return SOCKET_ERROR;
    }
    if (how == SD_SEND || how == SD_BOTH) {
        AddSocketFlags(ToDescriptor(s), SendingShutDown);
    }
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (nameLength == nullptr) {
        return Fail(EFAULT);
    }
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (::getsockname(ToDescriptor(s), name, &length) != 0) {
        return SOCKET_ERROR;
    }
    *nameLength = static_cast<int>(length);
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (nameLength == nullptr) {
        return Fail(EFAULT);
    }
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (::getpeername(ToDescriptor(s), name, &length) != 0) {
        return SOCKET_ERROR;
    }
    *nameLength = static_cast<int>(length);
    return 0;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    if (length < 0) {
        return Fail(EFAULT);
    }
    return ::setsockopt(ToDescriptor(s), level, name, static_cast<const void*>(value), static_cast<socklen_t>(length)) == 0
               ? 0
               : SOCKET_ERROR;
}

int getaddrinfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, PADDRINFOA* result) {
    if (result == nullptr) {
        errno = EINVAL;
        return WSAEINVAL;
    }
    *result = nullptr;
    if (!SocketLibraryStarted()) {
        errno = WSANOTINITIALISED;
        return WSANOTINITIALISED;
    }
    addrinfo systemHints{};
    if (hints != nullptr) {
        systemHints.ai_flags = hints->ai_flags;
        systemHints.ai_family = hints->ai_family;
        systemHints.ai_socktype = hints->ai_socktype;
        systemHints.ai_protocol = hints->ai_protocol;
    }
    addrinfo* systemResult = nullptr;
    int status = ::getaddrinfo(nodeName, serviceName, hints != nullptr ? &systemHints : nullptr, &systemResult);
    if (status == EAI_SYSTEM) {
        // The system call's own errno tells what failed; without one it is
        // still a failure, Winsock's unrecoverable one.
        if (errno == 0) {
            errno = WSANO_RECOVERY;
        }
        return WSAGetLastError();
    }
    if (status == EAI_MEMORY) {
        errno = ENOMEM;
        return WSA_NOT_ENOUGH_MEMORY;
    }
    if (status != 0) {
        errno = TranslateResolverError(status);
        return errno;
    }
    *result = CopyEntries(systemResult);
    ::freeaddrinfo(systemResult);
    if (*result == nullptr) {
        errno = ENOMEM;
        return WSA_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

void freeaddrinfo(PADDRINFOA info) {
    FreeEntries(info);
}

// This layer's getaddrinfo already gives Winsock's numbers.
int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result) {
    return getaddrinfo(nodeName, serviceName, hints, result);
}
