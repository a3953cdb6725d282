#pragma once

// Winsock's error numbers, the one list of them: each number, its name, the
// errno values that the Linux layer translates to it, the portable condition
// it compares equal to (errc{} for none) and what it means to the person who
// reads a report line. Each use expands the list with a macro of its own:
// the Linux layer's constants (core/platform_socket.h) and errno translation
// (core/linux/errno_translation.cpp), the names and meanings
// (core/winsock_errors.cpp), and on Windows the checks that each number is
// Winsock's own (core/windows/socket_ops_windows.cpp).
//
// By number, as Winsock's headers list them. The numbers are written out
// rather than taken from a header, so that every build has the same table.
// An errno names one number at most; one that names none reads as
// WSASYSCALLFAILURE.
//
// X(number, name, (errno, ...), condition, meaning)

#define DRENNIC_WINSOCK_ERRORS(X)                                                                                      \
    X(6, WSA_INVALID_HANDLE, (), errc::bad_file_descriptor,                                                            \
      "an event handle given to the socket library is not valid: a program fault")                                     \
    X(8, WSA_NOT_ENOUGH_MEMORY, (ENOMEM), errc::not_enough_memory,                                                     \
      "the system ran out of memory: close other programs or ask for less")                                            \
    X(87, WSA_INVALID_PARAMETER, (), errc::invalid_argument,                                                           \
      "a parameter given to the socket library is not valid: a program fault")                                         \
    X(995, WSA_OPERATION_ABORTED, (), errc::operation_canceled,                                                        \
      "the operation was cancelled because its socket was closed")                                                     \
    X(996, WSA_IO_INCOMPLETE, (), errc{}, "an overlapped operation has not finished yet")                              \
    X(997, WSA_IO_PENDING, (), errc{}, "an overlapped operation has started and will finish later")                    \
    X(10004, WSAEINTR, (EINTR), errc::interrupted,                                                                     \
      "a blocking call was interrupted, by a signal or a cancel: try again")                                           \
    X(10009, WSAEBADF, (), errc::bad_file_descriptor, "the file handle given is not valid: a program fault")           \
    X(10013, WSAEACCES, (EACCES, EPERM), errc::permission_denied,                                                      \
      "permission denied: a port below 1024 needs privileges, broadcast needs SO_BROADCAST, or another program "       \
      "holds the port exclusively")                                                                                    \
    X(10014, WSAEFAULT, (EFAULT), errc::bad_address,                                                                   \
      "a buffer or address given to the call is not valid memory, or too short: a program fault")                      \
    X(10022, WSAEINVAL, (EINVAL), errc::invalid_argument,                                                              \
      "an argument is not valid: a negative length, or a call in the wrong state (listen before bind)")                \
    X(10024, WSAEMFILE, (EMFILE, ENFILE), errc::too_many_files_open,                                                   \
      "too many open sockets: close some, or raise the limit on open files")                                           \
    X(10035, WSAEWOULDBLOCK, (EAGAIN), errc::operation_would_block,                                                    \
      "the call would have to wait on a non-blocking socket: wait until the socket is ready, then try again")          \
    X(10036, WSAEINPROGRESS, (EINPROGRESS), errc::operation_in_progress,                                               \
      "a blocking operation is already under way on this socket")                                                      \
    X(10037, WSAEALREADY, (EALREADY), errc::connection_already_in_progress,                                            \
      "an operation is already under way on this non-blocking socket, such as a connect")                              \
    X(10038, WSAENOTSOCK, (ENOTSOCK, EBADF), errc::not_a_socket,                                                       \
      "the handle is not a socket, or the socket was already closed")                                                  \
    X(10039, WSAEDESTADDRREQ, (EDESTADDRREQ), errc::destination_address_required,                                      \
      "no destination address was given for the send")                                                                 \
    X(10040, WSAEMSGSIZE, (EMSGSIZE), errc::message_size,                                                              \
      "the message is longer than the buffer or the protocol allows: use a bigger buffer, or send less")               \
    X(10041, WSAEPROTOTYPE, (EPROTOTYPE), errc::wrong_protocol_type,                                                   \
      "the protocol does not fit the socket's type (TCP on a datagram socket)")                                        \
    X(10042, WSAENOPROTOOPT, (ENOPROTOOPT), errc::no_protocol_option,                                                  \
      "the socket option or its level is unknown or not supported here")                                               \
    X(10043, WSAEPROTONOSUPPORT, (EPROTONOSUPPORT), errc::protocol_not_supported,                                      \
      "the protocol is not supported or not installed on this system")                                                 \
    X(10044, WSAESOCKTNOSUPPORT, (ESOCKTNOSUPPORT), errc{},                                                            \
      "the socket type is not supported for this address family")                                                      \
    X(10045, WSAEOPNOTSUPP, (EOPNOTSUPP), errc::operation_not_supported,                                               \
      "the operation is not supported on this kind of socket (listen on UDP)")                                         \
    X(10046, WSAEPFNOSUPPORT, (EPFNOSUPPORT), errc{},                                                                  \
      "the protocol family is not supported or not installed on this system")                                          \
    X(10047, WSAEAFNOSUPPORT, (EAFNOSUPPORT), errc::address_family_not_supported,                                      \
      "the address family is not supported here: an IPv6 address where IPv4 is expected, or the reverse")              \
    X(10048, WSAEADDRINUSE, (EADDRINUSE), errc::address_in_use,                                                        \
      "the address and port are already in use: another program holds the port, choose another or stop it")            \
    X(10049, WSAEADDRNOTAVAIL, (EADDRNOTAVAIL), errc::address_not_available,                                           \
      "the address is not valid here: not one of this machine's addresses, or port 0 or address 0 as a destination")   \
    X(10050, WSAENETDOWN, (ENETDOWN), errc::network_down,                                                              \
      "the network is down: check the network adapter and its connection")                                             \
    X(10051, WSAENETUNREACH, (ENETUNREACH), errc::network_unreachable,                                                 \
      "no route to that network: check the address, the routes and the gateway")                                       \
    X(10052, WSAENETRESET, (ENETRESET), errc::network_reset,                                                           \
      "the connection broke while it was kept alive, or a time-to-live ran out")                                       \
    X(10053, WSAECONNABORTED, (ECONNABORTED), errc::connection_aborted,                                                \
      "this machine aborted the connection: a time-out on the data, or a protocol error")                              \
    X(10054, WSAECONNRESET, (ECONNRESET, EPIPE), errc::connection_reset,                                               \
      "the peer reset the connection: it closed without reading everything, stopped, or a firewall cut it")            \
    X(10055, WSAENOBUFS, (ENOBUFS), errc::no_buffer_space,                                                             \
      "no buffer space: the system is short of memory, or too many connections are open")                              \
    X(10056, WSAEISCONN, (EISCONN), errc::already_connected, "the socket is already connected")                        \
    X(10057, WSAENOTCONN, (ENOTCONN), errc::not_connected,                                                             \
      "the socket is not connected, or a datagram send gave no address")                                               \
    X(10058, WSAESHUTDOWN, (ESHUTDOWN), errc{}, "the socket's sending or receiving side was already shut down")        \
    X(10059, WSAETOOMANYREFS, (ETOOMANYREFS), errc{}, "too many references to a kernel object")                        \
    X(10060, WSAETIMEDOUT, (ETIMEDOUT), errc::timed_out,                                                               \
      "the peer did not answer in time: the host is down or unreachable, a firewall drops the packets, or the time "   \
      "limit is too short")                                                                                            \
    X(10061, WSAECONNREFUSED, (ECONNREFUSED), errc::connection_refused,                                                \
      "the host refused the connection: nothing listens on that port there, or a firewall rejected it")                \
    X(10062, WSAELOOP, (ELOOP), errc::too_many_symbolic_link_levels,                                                   \
      "a name could not be translated: too many levels of links")                                                      \
    X(10063, WSAENAMETOOLONG, (ENAMETOOLONG), errc::filename_too_long, "a name is too long")                           \
    X(10064, WSAEHOSTDOWN, (EHOSTDOWN), errc::host_unreachable,                                                        \
      "the host is down: check that it is switched on and on the network")                                             \
    X(10065, WSAEHOSTUNREACH, (EHOSTUNREACH), errc::host_unreachable,                                                  \
      "no route to the host: no machine answers at that address on the local network, or a router says so")            \
    X(10066, WSAENOTEMPTY, (ENOTEMPTY), errc::directory_not_empty, "the directory is not empty")                       \
    X(10067, WSAEPROCLIM, (), errc{}, "too many processes use the socket library at once: end some of them")           \
    X(10068, WSAEUSERS, (EUSERS), errc{}, "the user quota ran out")                                                    \
    X(10069, WSAEDQUOT, (EDQUOT), errc{}, "the disk quota ran out")                                                    \
    X(10070, WSAESTALE, (ESTALE), errc{}, "a file handle refers to something no longer there")                         \
    X(10071, WSAEREMOTE, (EREMOTE), errc{}, "the item is not available locally")                                       \
    X(10091, WSASYSNOTREADY, (), errc{},                                                                               \
      "the network subsystem is not ready: check the system's network configuration")                                  \
    X(10092, WSAVERNOTSUPPORTED, (), errc{}, "the socket library does not give the version asked for")                 \
    X(10093, WSANOTINITIALISED, (), errc{},                                                                            \
      "the socket library was not started: a program must call WSAStartup first")                                      \
    X(10101, WSAEDISCON, (), errc{}, "the peer is closing the connection gracefully")                                  \
    X(10102, WSAENOMORE, (), errc{}, "no more results from the lookup")                                                \
    X(10103, WSAECANCELLED, (), errc::operation_canceled, "the lookup was cancelled")                                  \
    X(10104, WSAEINVALIDPROCTABLE, (), errc{}, "a socket provider's call table is not valid: reinstall the provider")  \
    X(10105, WSAEINVALIDPROVIDER, (), errc{}, "a socket provider is not valid: reinstall the provider")                \
    X(10106, WSAEPROVIDERFAILEDINIT, (), errc{}, "a socket provider failed to start: reinstall the provider")          \
    X(10107, WSASYSCALLFAILURE, (), errc{},                                                                            \
      "a system call failed that should never fail: the system itself is in trouble")                                  \
    X(10108, WSASERVICE_NOT_FOUND, (), errc{}, "no such service is known in the name space given")                     \
    X(10109, WSATYPE_NOT_FOUND, (), errc{}, "the service or class type was not found: check the port or service name") \
    X(11001, WSAHOST_NOT_FOUND, (), errc{}, "no such host is known: check the name's spelling and the name server")    \
    X(11002, WSATRY_AGAIN, (), errc::resource_unavailable_try_again,                                                   \
      "the name server did not answer in time, or is failing for now: try again later")                                \
    X(11003, WSANO_RECOVERY, (), errc{},                                                                               \
      "the name lookup failed for good: the name server refused or failed the request")                                \
    X(11004, WSANO_DATA, (), errc{}, "the name is known but has no address of the kind asked for (no IPv4 address)")
