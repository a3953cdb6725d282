#pragma once

// The socket interface that the rest of the layer is written against: Windows
// Sockets 2. On Windows it is Winsock itself. Elsewhere it is a small
// stand-in over the BSD socket calls (core/posix/socket_api_posix.cpp) whose
// contract is that every call named here behaves as Winsock's does:
//
//  - WSAGetLastError returns Winsock's number (10061 for a refused
//    connection, 11001 for an unknown host, ...), never a raw errno.
//  - WSAStartup and WSACleanup keep Winsock's start-up count: a clean-up with
//    nothing started fails with WSANOTINITIALISED (10093).
//  - While no start-up is in force (before WSAStartup, after the last
//    WSACleanup) every socket call, getaddrinfo and the two waits below fail
//    with WSANOTINITIALISED; the clean-up that ends the last start-up closes
//    every socket that is still open.
//  - getaddrinfo sets the last error when it fails, as Winsock's does.
//  - A send on a reset or closed connection fails as a call; the process is
//    never signalled.
//  - listen on a stream socket that was never bound fails with WSAEINVAL.
//  - A datagram longer than the receive buffer fails the receive with
//    WSAEMSGSIZE, the buffer holding the datagram's first bytes.
//  - A stream socket may bind to a port whose last connection is still in
//    TIME_WAIT, when that connection's socket had SO_REUSEADDR (a server's
//    accepted connections do); a port that another socket holds is still
//    refused.
//  - getaddrinfo fails whenever the system's resolver fails.
//  - setsockopt takes Winsock's arguments (the value as bytes, the length an
//    int) and fails with Winsock's numbers.
//  - A connect on a non-blocking socket that has begun but not finished fails
//    with WSAEWOULDBLOCK.
//
// Three calls of the layer's own, the same on every platform: WaitForSocket
// and SetSocketBlocking serve callers that wait with a time limit, and
// GetAddressInfo is getaddrinfo with a Winsock number for every failure
// (below).
//
// socket is the layer's own; the other calls that take a SOCKET are overloads
// on that type, so code that passes a SOCKET reaches them and not the
// system's own. A socket made here is
// closed with closesocket, which also forgets what the layer knew of it.

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"

#if !defined(_WIN32)

// The C library's socket(int, int, int) is read under another name, so that
// socket is the layer's alone: were both there, a call with the type in a
// plain int would go to the system's, and the layer would never learn of
// the socket. The layer reaches the system's call from a file of its own.
// A file that has read a system socket header before this one does not
// compile (the two socket declarations conflict), so no call can slip past.
#define socket DrennicSystemSocketDeclaration
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#undef socket

#include <cstddef>

// Winsock's name for the resolver's entry. A type of its own here, so that
// getaddrinfo on it can set the last error as Winsock's does.
struct ADDRINFOA {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    ADDRINFOA* ai_next;
};
typedef ADDRINFOA* PADDRINFOA;

// Winsock's error numbers that the stand-in reports.
enum : int {
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEPROCLIM = 10067,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSASYSCALLFAILURE = 10107,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

DRENNIC_API int WSAStartup(WORD versionRequested, WSADATA* data);
DRENNIC_API int WSACleanup();
DRENNIC_API int WSAGetLastError();
DRENNIC_API void WSASetLastError(int error);

DRENNIC_API SOCKET socket(int family, int type, int protocol);
DRENNIC_API int closesocket(SOCKET s);
DRENNIC_API int bind(SOCKET s, const sockaddr* name, int nameLength);
DRENNIC_API int listen(SOCKET s, int backlog);
DRENNIC_API SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
DRENNIC_API int connect(SOCKET s, const sockaddr* name, int nameLength);
DRENNIC_API int send(SOCKET s, const char* data, int length, int flags);
DRENNIC_API int recv(SOCKET s, char* data, int length, int flags);
DRENNIC_API int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength);
DRENNIC_API int recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength);
DRENNIC_API int shutdown(SOCKET s, int how);
DRENNIC_API int getsockname(SOCKET s, sockaddr* name, int* nameLength);
DRENNIC_API int getpeername(SOCKET s, sockaddr* name, int* nameLength);
DRENNIC_API int setsockopt(SOCKET s, int level, int name, const char* value, int length);
DRENNIC_API int getaddrinfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, PADDRINFOA* result);
DRENNIC_API void freeaddrinfo(PADDRINFOA info);

#endif

// What WaitForSocket waits for: data, a connection to accept or the peer's end
// (Readable); room to send (Writable); the end of a non-blocking connect,
// successful or not (Connected).
enum class SocketWait { Readable, Writable, Connected };

// Waits at most `milliseconds` (above 0) for `s`: 0 once it is ready.
// SOCKET_ERROR otherwise, the last error then being WSAETIMEDOUT when the time
// ran out, or, for Connected, the connect's own failure (WSAECONNREFUSED, ...).
// Over select on Windows, where a failed connect shows only in the exception
// set, and over poll elsewhere.
DRENNIC_API int WaitForSocket(SOCKET s, SocketWait wait, int milliseconds);

// Puts `s` in blocking mode or takes it out of it: 0 or SOCKET_ERROR.
DRENNIC_API int SetSocketBlocking(SOCKET s, bool blocking);

// getaddrinfo, whose failure is always one of Winsock's numbers (11001
// WSAHOST_NOT_FOUND, 11002 WSATRY_AGAIN, 11003 WSANO_RECOVERY, 10047
// WSAEAFNOSUPPORT, ...), returned and left as the last error. Wine passes the
// host resolver's own negative codes through where Winsock has a number of
// its own; this call translates them, so one failure reads the same on every
// build. A name is UTF-8 text on every build: on Windows one with letters
// beyond ASCII goes to the resolver in its ASCII form (IdnToAscii, as
// GetAddrInfoW gives it), not through the ANSI code page, which would turn
// each such letter into '?'.
DRENNIC_API int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints,
                               ADDRINFOA** result);
