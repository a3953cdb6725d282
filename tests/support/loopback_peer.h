#pragma once

// Peers for the tests, written straight on the socket interface: listeners,
// clients and datagram senders on the loopback address, on ports that the
// system picks.

#include "drennic_network/core/socket_api.h"

#include <chrono>
#include <string>

// Owns one socket handle and closes it once.
class RawSocket {
public:
    RawSocket() : handle(INVALID_SOCKET) {}
    explicit RawSocket(SOCKET handle) : handle(handle) {}
    RawSocket(RawSocket&& other) noexcept : handle(other.Release()) {}
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket() { Close(); }

    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    SOCKET Get() const { return handle; }
    bool IsValid() const { return handle != INVALID_SOCKET; }
    SOCKET Release();
    void Close();

private:
    SOCKET handle;
};

// A port on which nothing is bound at the moment of the call (TCP or UDP).
int FreePort(int socketType);

// The local port of a bound socket.
int LocalPort(SOCKET s);

// A TCP socket listening on 127.0.0.1 at a port the system picks.
RawSocket ListenOnLoopback(int& port);

// Connects to 127.0.0.1:port, trying again while the connection is refused
// (the listener may not listen yet), for at most `limit`.
RawSocket ConnectWithRetry(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Accepts one connection on a listening socket.
RawSocket AcceptOne(const RawSocket& listener);

// Reads until the peer closes its sending side or the connection fails.
std::string ReceiveUntilClosed(SOCKET s);

// Closes so that the peer sees a reset rather than an orderly end.
void CloseWithReset(RawSocket& s);

// A UDP socket bound to 127.0.0.1 at a port the system picks.
RawSocket BindDatagramOnLoopback(int& port);

// Sends one datagram to 127.0.0.1:port from a fresh socket; true if sent.
bool SendDatagram(int port, const std::string& bytes);

// Receives one datagram of up to 64 KiB.
std::string ReceiveDatagram(SOCKET s);

// A port that refuses connections while the returned socket lives: the
// socket is bound but never listens, so the system hands the port to no one
// else either.
RawSocket BindWithoutListening(int& port);

// A receive on a test's own peer gives up after `seconds` instead of hanging
// the test program.
void LimitReceiveWait(SOCKET s, int seconds = 10);

// Asking an option works on any open socket, bound or not, and on nothing else.
bool IsOpenSocket(SOCKET s);

// True for the Windows build running under Wine, whose Winsock differs from
// Windows' in a few answers.
bool RunningUnderWine();

// How many descriptors the process has open, or -1 where that is not counted.
int OpenDescriptorCount();
