// The provider with a time limit: a step that waits for the network longer
// than the limit fails as its transport fails, with WSAETIMEDOUT in its
// report, and the call ends between the limit and a small multiple of it. A
// transfer that goes on without such a wait is not touched by the limit,
// and neither is one whose peer goes on taking bytes, however slowly: a
// send's limit counts from the peer's last acknowledgement.
//
// Each test has a provider of its own, so that the global one keeps no limit.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_result.h"
#include "support/byte_pattern.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/silent_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int oneSecond = 1000;
// Windows counts time in ticks of about 15.6 ms, so its waits may end up to
// one tick before the time asked for.
constexpr auto timerTick = 16ms;

class LimitedProvider : public ::testing::Test {
protected:
    // One send call and one receive call, unless a case asks for whole messages.
    void SetUp() override {
        provider.Initialize();
        provider.SetWholeMessage(false);
    }

    DrennicNetworkProvider provider;
};

// --- Steps that run out of time -------------------------------------------

enum class Silence {
    ConnectNotAnswered, // the SYN is dropped
    NoClient,           // a TCP server that nobody connects to
    ClientSendsNothing, // a TCP client that connects and stays silent
    NoDatagram,         // a UDP server that gets nothing
    PeerNeverReads,     // a TCP peer that takes a few kilobytes of a large block
    PeerNeverEnds,      // a TCP peer that reads a whole message and then holds the connection
};

struct SilenceCase {
    const char* name;
    Silence silence;
    int result;
    std::string output;
};

class ProviderRunsOutOfTime : public LimitedProvider, public ::testing::WithParamInterface<SilenceCase> {
protected:
    // The provider call of the case, timed, with its peer set up around it.
    int RunCase(std::chrono::milliseconds& elapsed, std::vector<char>& buffer) {
        const SilenceCase& c = GetParam();
        int port = 0;
        RawSocket listener;
        RawSocket queued;
        switch (c.silence) {
        case Silence::ConnectNotAnswered: {
            listener = ListenWithFullQueue(port, queued);
            EXPECT_GT(port, 0);
            char message[] = "four";
            Stopwatch watch;
            int result = provider.Send("127.0.0.1", port, message, 4, false);
            elapsed = watch.Elapsed();
            return result;
        }
        case Silence::PeerNeverReads: {
            listener = ListenWithSmallReceiveBuffer(port);
            EXPECT_GT(port, 0);
            std::string block = Pattern(16u << 20);
            Stopwatch watch;
            int result = provider.Send("127.0.0.1", port, &block[0], static_cast<int>(block.size()), false);
            elapsed = watch.Elapsed();
            return result;
        }
        case Silence::PeerNeverEnds: {
            provider.SetWholeMessage(true);
            listener = ListenOnLoopback(port);
            EXPECT_GT(port, 0);
            std::promise<void> senderDone;
            std::future<std::string> peer = std::async(std::launch::async, [&listener, &senderDone] {
                RawSocket accepted = AcceptOne(listener);
                LimitReceiveWait(accepted.Get());
                std::string received = ReceiveUntilClosed(accepted.Get());
                senderDone.get_future().wait_for(10s);
                return received;
            });
            std::string block = Pattern(1u << 20);
            Stopwatch watch;
            int result = provider.Send("127.0.0.1", port, &block[0], static_cast<int>(block.size()), false);
            elapsed = watch.Elapsed();
            senderDone.set_value();
            EXPECT_TRUE(peer.get() == block) << "the peer did not get the whole block before the sender gave up";
            return result;
        }
        case Silence::NoClient:
        case Silence::NoDatagram: {
            port = FreePort(c.silence == Silence::NoDatagram ? SOCK_DGRAM : SOCK_STREAM);
            EXPECT_GT(port, 0);
            Stopwatch watch;
            int result = provider.Receive(port, buffer.data(), static_cast<int>(buffer.size()),
                                          c.silence == Silence::NoDatagram);
            elapsed = watch.Elapsed();
            return result;
        }
        case Silence::ClientSendsNothing: {
            port = FreePort(SOCK_STREAM);
            EXPECT_GT(port, 0);
            std::future<int> server = std::async(std::launch::async, [&] {
                Stopwatch watch;
                int result = provider.Receive(port, buffer.data(), static_cast<int>(buffer.size()), false);
                elapsed = watch.Elapsed();
                return result;
            });
            RawSocket client = ConnectWithRetry(port);
            EXPECT_TRUE(client.IsValid());
            if (server.wait_for(10s) != std::future_status::ready) {
                ADD_FAILURE() << "Receive did not end at its limit";
                send(client.Get(), "end", 3, 0);
            }
            return server.get();
        }
        }
        return -1;
    }
};

TEST_P(ProviderRunsOutOfTime, FailsWithTheTimeOutBetweenTheLimitAndThreeTimesIt) {
    const SilenceCase& c = GetParam();
    provider.SetTimeLimit(oneSecond);
    std::vector<char> buffer(16, '\xAA');
    std::chrono::milliseconds elapsed{0};
    OutputCapture output;
    int result = RunCase(elapsed, buffer);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output.Text(), c.output);
    EXPECT_GE(elapsed.count(), (std::chrono::milliseconds(oneSecond) - timerTick).count());
    EXPECT_LE(elapsed.count(), 3 * oneSecond);
    // A failed wait leaves the caller's buffer as it was; over UDP the buffer
    // is zeroed before the wait, as it is with no limit.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()),
              std::string(buffer.size(), c.silence == Silence::NoDatagram ? '\0' : '\xAA'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderRunsOutOfTime,
    ::testing::Values(SilenceCase{"TcpConnectNotAnswered", Silence::ConnectNotAnswered, ConnectFailed,
                                  ReportLine(WSAETIMEDOUT, "TCPSocket::Connect")},
                      SilenceCase{"TcpServerWithNoClient", Silence::NoClient, ReceiveFailed,
                                  ReportLine(WSAETIMEDOUT, "TCPListener::Listen")},
                      SilenceCase{"TcpServerWhoseClientSendsNothing", Silence::ClientSendsNothing, ReceiveFailed,
                                  ReportLine(WSAETIMEDOUT, "TCPSocket::Receive")},
                      // The UDP receive reports nothing, with a limit as without.
                      SilenceCase{"UdpServerWithNoDatagram", Silence::NoDatagram, ReceiveFailed, ""},
                      // The failed send has closed the handle, so the half-close fails on it too.
                      SilenceCase{"TcpSendToAPeerThatNeverReads", Silence::PeerNeverReads, SendFailed,
                                  ReportLine(WSAETIMEDOUT, "TCPSocket::Send")
                                      + ReportLine(WSAENOTSOCK, "TCPSocket::Disconnect")},
                      // Every byte is acknowledged; what runs out is the wait for the peer's end.
                      SilenceCase{"TcpWholeMessageToAPeerThatNeverEnds", Silence::PeerNeverEnds, SendFailed,
                                  ReportLine(WSAETIMEDOUT, "TCPSocket::Send")}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

// A refused connect made within a limit is still a refusal: on Windows it
// shows only in the exception set of select, and its reason in SO_ERROR. The
// limit is long because Windows itself retries a refused SYN for about two
// seconds, on loopback too.
TEST_F(LimitedProvider, RefusedConnectIsReportedAsRefusedBeforeTheLimit) {
    constexpr int limit = 10 * oneSecond;
    provider.SetTimeLimit(limit);
    int port = 0;
    RawSocket refuser = BindWithoutListening(port);
    ASSERT_GT(port, 0);
    char message[] = "four";
    OutputCapture output;
    Stopwatch watch;
    EXPECT_EQ(provider.Send("127.0.0.1", port, message, 4, false), ConnectFailed);
    EXPECT_LT(watch.Elapsed().count(), limit);
    EXPECT_EQ(output.Text(), ReportLine(WSAECONNREFUSED, "TCPSocket::Connect"));
}

// --- Transfers that finish in time ----------------------------------------

constexpr int longLimit = 20 * oneSecond;

// A block far larger than the connection holds, so the send waits for room
// again and again, each wait well inside the limit.
TEST_F(LimitedProvider, TcpSendOfALargeBlockArrivesWholeWellInsideTheLimit) {
    provider.SetTimeLimit(longLimit);
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    std::future<std::string> peer = std::async(std::launch::async, [&listener] {
        RawSocket accepted = AcceptOne(listener);
        LimitReceiveWait(accepted.Get());
        return ReceiveUntilClosed(accepted.Get());
    });

    std::string block = Pattern(8u << 20);
    OutputCapture output;
    Stopwatch watch;
    EXPECT_EQ(provider.Send("127.0.0.1", port, &block[0], static_cast<int>(block.size()), false), SendSucceeded);
    EXPECT_LT(watch.Elapsed().count(), longLimit / 2);
    EXPECT_EQ(output.Text(), "");
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(peer.get() == block) << "the block did not arrive whole and in order";
}

// A peer far slower than the limit: a receive buffer of 4 KiB, 8 KiB read
// every 10 ms. Each wait for room to send, or for the peer's end while the
// system still holds megabytes, lasts longer than the limit, yet the peer
// acknowledges bytes all along. The larger block does not fit the system's
// send buffer, so the send itself waits; the whole message waits after its
// last byte too.
struct SlowPeerCase {
    const char* name;
    bool wholeMessage;
    unsigned length;
};

class ProviderWaitsForASlowPeer : public LimitedProvider, public ::testing::WithParamInterface<SlowPeerCase> {};

TEST_P(ProviderWaitsForASlowPeer, SendsTheWholeBlockThoughItTakesLongerThanTheLimit) {
    const SlowPeerCase& c = GetParam();
    provider.SetTimeLimit(oneSecond);
    provider.SetWholeMessage(c.wholeMessage);
    int port = 0;
    RawSocket listener = ListenWithSmallReceiveBuffer(port);
    ASSERT_TRUE(listener.IsValid());
    std::future<std::string> peer = std::async(std::launch::async, [&listener] {
        RawSocket accepted = AcceptOne(listener);
        LimitReceiveWait(accepted.Get());
        return ReceiveSlowlyUntilClosed(accepted.Get());
    });

    std::string block = Pattern(c.length);
    OutputCapture output;
    EXPECT_EQ(provider.Send("127.0.0.1", port, &block[0], static_cast<int>(block.size()), false), SendSucceeded);
    EXPECT_EQ(output.Text(), "");
    ASSERT_EQ(peer.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(peer.get() == block) << "the block did not arrive whole and in order";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderWaitsForASlowPeer,
                         ::testing::Values(SlowPeerCase{"BlockBeyondTheSendBuffer", false, 4u << 20},
                                           SlowPeerCase{"WholeMessage", true, 2u << 20}),
                         [](const ::testing::TestParamInfo<SlowPeerCase>& info) { return info.param.name; });

TEST_F(LimitedProvider, TcpReceiveGetsTheMessageWellInsideTheLimit) {
    provider.SetTimeLimit(longLimit);
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(16, '\xAA');
    OutputCapture output;
    std::future<int> server = std::async(std::launch::async, [&] {
        return provider.Receive(port, buffer.data(), static_cast<int>(buffer.size()), false);
    });
    Stopwatch watch;
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    ASSERT_EQ(send(client.Get(), "hello", 5, 0), 5);
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get(), ReceiveSucceeded);
    EXPECT_LT(watch.Elapsed().count(), longLimit / 2);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer.data(), 16), "hello" + std::string(11, '\xAA'));
}

TEST_F(LimitedProvider, UdpReceiveGetsTheDatagramWellInsideTheLimit) {
    provider.SetTimeLimit(longLimit);
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(16, '\xAA');
    OutputCapture output;
    std::future<int> server = std::async(std::launch::async, [&] {
        return provider.Receive(port, buffer.data(), static_cast<int>(buffer.size()), true);
    });
    Stopwatch watch;
    SendUntilTaken(server, [port] {
        bool sent = SendDatagram(port, "hello");
        EXPECT_TRUE(sent);
        return sent;
    });
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get(), ReceiveSucceeded);
    EXPECT_LT(watch.Elapsed().count(), longLimit / 2);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer.data(), 16), "hello" + std::string(11, '\0'));
}

// Taking the limit away again gives calls that wait with no limit: a server
// with no client is still waiting well after the old limit has passed.
TEST_F(LimitedProvider, ALimitOfZeroWaitsWithNoLimit) {
    provider.SetTimeLimit(200);
    provider.SetTimeLimit(0);
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(16, '\xAA');
    std::future<int> server = std::async(std::launch::async, [&] {
        return provider.Receive(port, buffer.data(), static_cast<int>(buffer.size()), true);
    });
    EXPECT_EQ(server.wait_for(600ms), std::future_status::timeout);
    SendUntilTaken(server, [port] {
        SendDatagram(port, "end");
        return true;
    });
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get(), ReceiveSucceeded);
}

} // namespace
