#pragma once

#include "drennic_network/core/report_failure.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/sockets/address_family.h"

#include <cstddef>

namespace drennic {

// The steps that every socket class takes in the same way. A failing call is
// reported with the caller's own label ("TCPSocket::BindSocket",
// "UDPSocket::BindSocket", ...) before anything else is done about it, and
// its number is given back in `error`, so that the socket object can keep it.

using socket_ops::SocketWait;

// socket(addressFamily, type, protocol), AF_INET or AF_INET6: the new
// handle, or INVALID_SOCKET after the failure has been reported.
SOCKET CreateReportedSocket(int addressFamily, int type, int protocol, const char* label, int& error);

// The socket that a socket object of `family` starts with, its system
// family left in `handleFamily`: AF_INET for IPv4; for IPv6 an AF_INET6
// socket that takes IPv6 peers only; for Either one that takes IPv4 peers too
// (IPV6_V6ONLY off), or an AF_INET socket where the system has no IPv6.
// INVALID_SOCKET after the failure has been reported.
SOCKET CreateSocketOfFamily(AddressFamily family, int type, int protocol, const char* label, int& handleFamily,
                            int& error);

// Binds `handle`, a socket of `handleFamily` (AF_INET or AF_INET6), to
// `port` (its low 16 bits) on all local addresses: BindSucceeded, or
// BindFailed after the failure has been reported.
int BindToAllAddresses(SOCKET handle, int handleFamily, int port, const char* label, int& error);

// Closes `handle` unless it is INVALID_SOCKET and leaves INVALID_SOCKET in it,
// so that a handle is closed at most once.
void CloseSocketOnce(SOCKET& handle);

// A send length below zero, refused before any socket call so that every
// build fails alike (64-bit Winsock would take it as a huge count and send
// the memory after the block): true, with WSAEINVAL in `error`.
bool RefusesSendLength(int length, int& error);

// A byte view's length beyond what one call takes (the calls count in int:
// INT_MAX), refused before any socket call rather than cut: true, with
// WSAEINVAL in `error`.
bool RefusesViewLength(std::size_t length, int& error);

// The steps of the calls under a socket's time limit of `timeLimit`
// milliseconds. With no limit (0) each of them does nothing and succeeds: the
// socket stays blocking, and its next call waits as long as it must. A step
// that fails leaves its error in `error`, for the caller to report.

// Waits until `handle` is ready for `wait`: 0, or SOCKET_ERROR (WSAETIMEDOUT
// when the limit runs out first).
int WaitWithinTimeLimit(SOCKET handle, SocketWait wait, int timeLimit, int& error);

// Takes `handle` out of blocking mode for calls that must not wait past the
// limit, and puts it back once they are done: 0 or SOCKET_ERROR.
int StartCallsUnderTimeLimit(SOCKET handle, int timeLimit, int& error);
int EndCallsUnderTimeLimit(SOCKET handle, int timeLimit, int& error);

// For a call on `handle` that has just failed with `error`: true when it
// failed only because it would have blocked under the limit, and `handle` has
// become ready for `wait` within it, so the call may go on. False otherwise,
// and always without a limit, `error` then being the call's or the wait's.
bool ReadyAfterWouldBlock(SOCKET handle, SocketWait wait, int timeLimit, int& error);

} // namespace drennic
