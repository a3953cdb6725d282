// The socket interface's waits with a time limit, on real loopback sockets:
// ready at once when the socket is, WSAETIMEDOUT once the limit has passed,
// and the reason of a failed non-blocking connect, the same on Linux (poll)
// and on Windows (select, whose exception set carries the failure).

#include "support/winsock_api.h"

#include "support/loopback_peer.h"
#include "support/silent_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;

constexpr int shortLimit = 300;
// Windows counts time in ticks of about 15.6 ms.
constexpr int timerTick = 16;

// Starts a non-blocking connect to 127.0.0.1:port; the connect's last error.
int StartConnect(const RawSocket& client, int port) {
    EXPECT_EQ(SetSocketBlocking(client.Get(), false), 0);
    sockaddr_in address = LoopbackAddress(port);
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))) == 0) {
        return 0;
    }
    return WSAGetLastError();
}

struct Wait {
    int returned;
    int error;
    long long milliseconds;
};

Wait TimedWait(SOCKET s, SocketWait what, int limit) {
    Stopwatch watch;
    int returned = WaitForSocket(s, what, limit);
    int error = returned == 0 ? 0 : WSAGetLastError();
    return Wait{returned, error, static_cast<long long>(watch.Elapsed().count())};
}

TEST(SocketWaitConnect, AnUnansweredConnectWouldBlockAndItsWaitTimesOut) {
    int port = 0;
    RawSocket queued;
    RawSocket listener = ListenWithFullQueue(port, queued);
    ASSERT_TRUE(listener.IsValid());
    RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(StartConnect(client, port), WSAEWOULDBLOCK);

    Wait wait = TimedWait(client.Get(), SocketWait::Connected, shortLimit);
    EXPECT_EQ(wait.returned, SOCKET_ERROR);
    EXPECT_EQ(wait.error, WSAETIMEDOUT);
    EXPECT_GE(wait.milliseconds, shortLimit - timerTick);
    EXPECT_LE(wait.milliseconds, 3 * shortLimit);
}

// Where the refusal comes after the connect has begun, only the wait can
// tell it, and it tells it as the refusal, not as readiness.
TEST(SocketWaitConnect, ARefusedConnectGivesTheRefusalAtOnce) {
    int port = 0;
    RawSocket refuser = BindWithoutListening(port);
    ASSERT_TRUE(refuser.IsValid());
    RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    int started = StartConnect(client, port);
    if (started == WSAEWOULDBLOCK) {
        Wait wait = TimedWait(client.Get(), SocketWait::Connected, 10000);
        EXPECT_EQ(wait.returned, SOCKET_ERROR);
        EXPECT_EQ(wait.error, WSAECONNREFUSED);
        EXPECT_LT(wait.milliseconds, 10000);
    } else {
        EXPECT_EQ(started, WSAECONNREFUSED);
    }
}

TEST(SocketWaitConnect, AnAcceptedConnectIsReadyAndGoesBackToBlocking) {
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    int started = StartConnect(client, port);
    ASSERT_TRUE(started == 0 || started == WSAEWOULDBLOCK) << started;
    EXPECT_EQ(TimedWait(client.Get(), SocketWait::Connected, 10000).returned, 0);
    ASSERT_EQ(SetSocketBlocking(client.Get(), true), 0);

    // Blocking again: a receive with nothing to read waits (here until its own
    // option's limit) instead of failing at once with WSAEWOULDBLOCK.
    LimitReceiveWait(client.Get(), 1);
    char byte = 0;
    Stopwatch watch;
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_GE(watch.Elapsed().count(), 1000 - timerTick);
}

enum class PeerDoes { Nothing, Sends, Closes };

struct ReadableCase {
    const char* name;
    PeerDoes peer;
    int returned;
    int error;
};

class SocketWaitReadable : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(SocketWaitReadable, IsReadyAtOnceOrTimesOutAtTheLimit) {
    const ReadableCase& c = GetParam();
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    RawSocket server = AcceptOne(listener);
    ASSERT_TRUE(server.IsValid());
    if (c.peer == PeerDoes::Sends) {
        ASSERT_EQ(send(client.Get(), "x", 1, 0), 1);
    } else if (c.peer == PeerDoes::Closes) {
        client.Close();
    }

    Wait wait = TimedWait(server.Get(), SocketWait::Readable, shortLimit);
    EXPECT_EQ(wait.returned, c.returned);
    EXPECT_EQ(wait.error, c.error);
    if (c.returned == 0) {
        EXPECT_LT(wait.milliseconds, shortLimit);
    } else {
        EXPECT_GE(wait.milliseconds, shortLimit - timerTick);
        EXPECT_LE(wait.milliseconds, 3 * shortLimit);
    }
    // The connection itself has room to send, however the peer behaves.
    EXPECT_EQ(TimedWait(server.Get(), SocketWait::Writable, shortLimit).returned, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketWaitReadable,
                         ::testing::Values(ReadableCase{"NothingSent", PeerDoes::Nothing, SOCKET_ERROR, WSAETIMEDOUT},
                                           ReadableCase{"DataPending", PeerDoes::Sends, 0, 0},
                                           ReadableCase{"PeerClosed", PeerDoes::Closes, 0, 0}),
                         [](const ::testing::TestParamInfo<ReadableCase>& info) { return info.param.name; });

// A listening socket is readable once a client waits to be accepted.
TEST(SocketWaitListening, IsReadableOnceAClientWaits) {
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    EXPECT_EQ(TimedWait(listener.Get(), SocketWait::Readable, shortLimit).error, WSAETIMEDOUT);
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(TimedWait(listener.Get(), SocketWait::Readable, shortLimit).returned, 0);
}

// No socket: both calls fail at once with WSAENOTSOCK, rather than waiting.
TEST(SocketWaitNoSocket, FailsAtOnceWithNotASocket) {
    for (SocketWait what : {SocketWait::Readable, SocketWait::Writable, SocketWait::Connected}) {
        Wait wait = TimedWait(INVALID_SOCKET, what, 5000);
        EXPECT_EQ(wait.returned, SOCKET_ERROR);
        EXPECT_EQ(wait.error, WSAENOTSOCK);
        EXPECT_LT(wait.milliseconds, 1000);
    }
    EXPECT_EQ(SetSocketBlocking(INVALID_SOCKET, true), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

} // namespace
