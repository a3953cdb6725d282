#pragma once

// Peers for the tests, written straight on the socket interface: listeners,
// clients and datagram senders on the loopback address, on ports that the
// system picks.

#include "support/winsock_api.h"
#include "support/raw_socket.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>

// The loopback address 127.0.0.1 at `port`.
sockaddr_in LoopbackAddress(int port);

// A port on which nothing is bound at the moment of the call (TCP or UDP).
int FreePort(int socketType);

// The local port of a bound socket.
int LocalPort(SOCKET s);

// A socket of `socketType` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 at a
// port the system picks, which it leaves in `port`; an invalid socket and a
// port of -1 if either call fails.
RawSocket BindOnLoopback(int socketType, int& port);

// A TCP socket listening on 127.0.0.1 at a port the system picks.
RawSocket ListenOnLoopback(int& port);

// One connection attempt to 127.0.0.1:port, no retry: 0, or the last error it
// failed with. The client socket is left in `client`, so that no close can
// touch the last error before the caller reads it again.
int ConnectOnce(int port, RawSocket& client);
int ConnectOnce(int port);

// Connects to 127.0.0.1:port, trying again while the connection is refused
// (the listener may not listen yet), for at most `limit`.
RawSocket ConnectWithRetry(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Accepts one connection on a listening socket.
RawSocket AcceptOne(const RawSocket& listener);

// One established connection on loopback: the listener, the client end
// and the server's.
struct LoopbackConnection {
    RawSocket listener;
    RawSocket client;
    RawSocket server;
};

// Makes `connection`; a step that fails fails the test (check
// HasFatalFailure() after it).
void Connect(LoopbackConnection& connection);

// Reads until the peer closes its sending side or the connection fails.
std::string ReceiveUntilClosed(SOCKET s);
// The same at a slow reader's pace: 8 KiB every 10 ms.
std::string ReceiveSlowlyUntilClosed(SOCKET s);

// Closes so that the peer sees a reset rather than an orderly end.
void CloseWithReset(RawSocket& s);

// Sends one datagram to 127.0.0.1:port from a fresh socket; true if sent.
bool SendDatagram(int port, const std::string& bytes);

// A datagram sent before its receiver has bound is lost, so `sendOne` sends
// one again and again until `receiver` (the receive's result) is ready: at
// most 500 times, 20 ms apart, for at most 10 s in all. It stops early when
// `sendOne` returns false (a send that failed; the caller's expectation says
// why). True once the receiver is ready.
bool SendUntilTaken(const std::future<int>& receiver, const std::function<bool()>& sendOne);

// Receives one datagram of up to 64 KiB.
std::string ReceiveDatagram(SOCKET s);

// A port that refuses connections while the returned socket lives: the
// socket is bound but never listens, so the system hands the port to no one
// else either.
RawSocket BindWithoutListening(int& port);

// A receive on a test's own peer gives up after `seconds` instead of hanging
// the test program.
void LimitReceiveWait(SOCKET s, int seconds = 10);
