#pragma once

// The socket calls that the rest of the layer is written against, in the
// layer's own namespace. Each behaves as Winsock's call of that name does and
// gives its outcome back with its Winsock number in `error` (0 on success),
// translated once, in its platform's file (core/windows/, core/linux/). Each
// failure is also left as the calling thread's last error (LastError), which
// is what NetworkCore::ReportError(label) reports.
//
// On POSIX systems the calls keep Winsock's contract:
//
//  - Startup and Cleanup keep Winsock's start-up count: a clean-up with
//    nothing started fails with WSANOTINITIALISED (10093).
//  - While no start-up is in force every socket call, the resolver and the
//    waits fail with WSANOTINITIALISED; the clean-up that ends the last
//    start-up closes every socket that is still open.
//  - A send on a reset or closed connection fails as a call; the process is
//    never signalled.
//  - Listen on a stream socket that was never bound fails with WSAEINVAL.
//  - A datagram longer than the receive buffer fails the receive with
//    WSAEMSGSIZE, the buffer holding the datagram's first bytes.
//  - A stream socket may bind to a port whose last connection is still in
//    TIME_WAIT, when that connection's socket had SO_REUSEADDR (a server's
//    accepted connections do); a port that another socket holds is still
//    refused.
//  - A connect on a non-blocking socket that has begun but not finished fails
//    with WSAEWOULDBLOCK.
//
// Every socket made here is closed on exec (SOCK_CLOEXEC,
// WSA_FLAG_NO_HANDLE_INHERIT), and closed with Close, which also forgets what
// the layer knew of it.

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/socket_types.h"

namespace drennic {
namespace socket_ops {

int Startup(WORD versionRequested, WSADATA& data, int& error);
int Cleanup(int& error);

// The calling thread's last error: the number of its last failed call.
int LastError();
void SetLastError(int error);

SOCKET Socket(int family, int type, int protocol, int& error);
int Close(SOCKET s, int& error);
int Bind(SOCKET s, const sockaddr* name, int nameLength, int& error);
int Listen(SOCKET s, int backlog, int& error);
SOCKET Accept(SOCKET s, sockaddr* address, int* addressLength, int& error);
// To a peer on the loopback address it first asks StopSynRetriesToLoopback,
// whatever the answer.
int Connect(SOCKET s, const sockaddr* name, int nameLength, int& error);
int Send(SOCKET s, const char* data, int length, int flags, int& error);
int Receive(SOCKET s, char* data, int length, int flags, int& error);
int SendTo(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength, int& error);
int ReceiveFrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength, int& error);
int Shutdown(SOCKET s, int how, int& error);
int GetSocketName(SOCKET s, sockaddr* name, int* nameLength, int& error);
int GetPeerName(SOCKET s, sockaddr* name, int* nameLength, int& error);
// Takes Winsock's arguments (the value as bytes, the length an int).
int SetOption(SOCKET s, int level, int name, const char* value, int length, int& error);

// getaddrinfo, whose failure is always one of Winsock's numbers (11001
// WSAHOST_NOT_FOUND, 11002 WSATRY_AGAIN, 11003 WSANO_RECOVERY, 10047
// WSAEAFNOSUPPORT, ...), returned and left in `error`: Wine passes the host
// resolver's own negative codes through where Winsock has a number of its
// own, and this call translates them, so one failure reads the same on every
// build. A name is UTF-8 text on every build: on Windows one with letters
// beyond ASCII goes to the resolver in its ASCII form (IdnToAscii, as
// GetAddrInfoW gives it), not through the ANSI code page.
int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result,
                   int& error);
void FreeAddressInfo(ADDRINFOA* info);

// What Wait waits for: data, a connection to accept or the peer's end
// (Readable); room to send (Writable); the end of a non-blocking connect,
// successful or not (Connected).
enum class SocketWait { Readable, Writable, Connected };

// Waits at most `milliseconds` (above 0) for `s`: 0 once it is ready.
// SOCKET_ERROR otherwise, `error` then being WSAETIMEDOUT when the time ran
// out, or, for Connected, the connect's own failure (WSAECONNREFUSED, ...).
// Over select on Windows, where a failed connect shows only in the exception
// set, and over poll elsewhere.
int Wait(SOCKET s, SocketWait wait, int milliseconds, int& error);

// Asks that a connect of the stream socket `s` to `peer`, when that is a
// loopback address (127.0.0.0/8, ::1, ::ffff:127.0.0.0/104), send its SYN
// once: Windows retries a SYN that a closed port refused for about two
// seconds, even on loopback, where a refusal is final (SIO_TCP_INITIAL_RTO
// with TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS). 1 when the system took it;
// 0 when there was nothing to ask (another address, or Linux, which fails
// a refused connect at once); SOCKET_ERROR with the system's number when it
// refused the option, as a Windows before 8 or Wine may, and then a connect
// goes on as it would have.
int StopSynRetriesToLoopback(SOCKET s, const sockaddr* peer, int peerLength, int& error);

// Puts `s` in blocking mode or takes it out of it: 0 or SOCKET_ERROR.
int SetBlocking(SOCKET s, bool blocking, int& error);

// How many bytes sent on the connected stream socket `s` its peer has not yet
// acknowledged, into `bytes`: those still unsent, those in flight, and the
// end of the sending side (1) once it is shut down; 0 when the peer has
// acknowledged everything, the end included. An acknowledgement says that
// the peer's system holds the bytes, not that its program read them. Fails
// with WSAECONNRESET (or the connection's own failure) when the connection
// has been reset, as what is left will never be acknowledged; with
// WSAEOPNOTSUPP where the system cannot tell (Windows before 10 version
// 1703, and Wine, have no SIO_TCP_INFO).
//
// Linux counts the bytes (SIOCOUTQ). Windows tells only the bytes in flight
// and the connection's state, not the bytes still unsent; those come before
// the end, which counts until it is acknowledged, so once the sending side
// is shut down 0 means the same on both.
int GetUnacknowledgedBytes(SOCKET s, long long& bytes, int& error);

// How far the peer of the connected stream socket `s` has acknowledged what
// was sent, into `bytes`: a count from a starting point of the system's own
// that grows by every byte the peer acknowledges (the end included). Where
// the system tells only what is still unacknowledged (Wine), the count also
// falls by every byte sent; so two counts tell how much the peer
// acknowledged between them when nothing was sent in between, which is how
// a wait to send measures the peer's progress. Fails with WSAEOPNOTSUPP
// where the system cannot tell (Windows before 10 version 1703; Linux
// before 4.1).
//
// Linux counts the acknowledged bytes (TCP_INFO). Windows counts the bytes
// sent less those retransmitted and those in flight (SIO_TCP_INFO); under
// Wine, whose sockets are the host's, the host's send queue of the socket
// (its line in /proc/net/tcp or tcp6) tells the bytes unacknowledged.
int GetAcknowledgedBytes(SOCKET s, long long& bytes, int& error);

} // namespace socket_ops
} // namespace drennic
