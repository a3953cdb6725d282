// TCPListener on real loopback: it binds when constructed, serves exactly one
// client, and from then on is that client's connection; the listening socket
// does not outlive the accept.

#include "drennic_network/sockets/tcp_listener.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "support/descriptor_limit.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// Shows the tests which handle the listener holds.
class ProbedListener : public TCPListener {
public:
    using TCPListener::TCPListener;
    SOCKET Handle() const { return socketHandle; }
};

// Runs Listen on a second thread, which is then the only one that reports.
// Should it wait for a client after all, the test connects to wherever the
// listener listens to end the wait, and fails.
bool ListenWithin(ProbedListener& listener) {
    auto listened = std::async(std::launch::async, [&listener] { return listener.Listen(); });
    if (listened.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "Listen waited for a client";
        ConnectWithRetry(LocalPort(listener.Handle()));
    }
    return listened.get();
}

// A listener on a port the system picked, after Listen accepted one raw client.
class AcceptedClient : public ::testing::Test {
protected:
    void SetUp() override {
        descriptorsBefore = OpenDescriptorCount();
        listener = std::make_unique<ProbedListener>(0);
        port = LocalPort(listener->Handle());
        ASSERT_GT(port, 0);

        // The client retries until Listen has begun, and writes nothing to
        // standard output, so this thread is the only one that reports.
        auto connecting = std::async(std::launch::async, [p = port] { return ConnectWithRetry(p); });
        OutputCapture output;
        bool listened = listener->Listen();
        ASSERT_EQ(connecting.wait_for(15s), std::future_status::ready);
        client = connecting.get();
        ASSERT_TRUE(listened);
        ASSERT_EQ(output.Text(), "");
        ASSERT_TRUE(client.IsValid());
        LimitReceiveWait(client.Get());
    }

    int descriptorsBefore = -1;
    int port = 0;
    std::unique_ptr<ProbedListener> listener;
    RawSocket client;
};

TEST_F(AcceptedClient, ReceiveReadsTheClientsBytesAndLeavesTheRestOfTheBuffer) {
    ASSERT_EQ(send(client.Get(), "ping", 4, 0), 4);
    char buffer[16];
    std::memset(buffer, 0xAA, sizeof(buffer));
    OutputCapture output;
    EXPECT_EQ(listener->Receive(Buffer(buffer, static_cast<int>(sizeof(buffer)))), ReceiveSucceeded);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), "ping" + std::string(12, '\xAA'));
}

TEST_F(AcceptedClient, TheListeningSocketIsClosedOnceTheClientIsAccepted) {
    // A listening socket still open would queue this connection.
    EXPECT_EQ(ConnectOnce(port), WSAECONNREFUSED);
    if (descriptorsBefore >= 0) {
        // The accepted connection and the client's end, nothing more.
        EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore + 2);
        listener.reset();
        client.Close();
        EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    }
}

TEST_F(AcceptedClient, DestroyingTheListenerEndsTheClientsStream) {
    listener.reset();
    char byte = 0;
    // 0 is the end of the stream; a time-out would give SOCKET_ERROR.
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), 0) << WSAGetLastError();
}

struct HeldPortCase {
    const char* name;
    int portOffset;
};

class TCPListenerOnHeldPort : public ::testing::TestWithParam<HeldPortCase> {};

TEST_P(TCPListenerOnHeldPort, ReportsTheBindThenListenFailsOnTheUnboundSocket) {
    int heldPort = 0;
    RawSocket holder = ListenOnLoopback(heldPort);
    ASSERT_TRUE(holder.IsValid());

    OutputCapture output;
    ProbedListener listener(heldPort + GetParam().portOffset);
    EXPECT_EQ(output.Text(), ReportLine(WSAEADDRINUSE, "TCPSocket::BindSocket"));
    SOCKET listening = listener.Handle();

    output.Clear();
    EXPECT_FALSE(ListenWithin(listener));
    EXPECT_EQ(output.Text(), ReportLine(WSAEINVAL, "TCPListener::Listen"));
    // The number that names the cause is the bind's, the first failing step.
    EXPECT_EQ(listener.FirstFailure(), WSAEADDRINUSE);
    // A failed listen leaves the handle as it was, for the destructor.
    EXPECT_EQ(listener.Handle(), listening);
    EXPECT_TRUE(IsOpenSocket(listening));
}

INSTANTIATE_TEST_SUITE_P(Cases, TCPListenerOnHeldPort,
                         ::testing::Values(HeldPortCase{"SamePort", 0}, HeldPortCase{"SamePortPlus65536", 65536}),
                         [](const ::testing::TestParamInfo<HeldPortCase>& info) { return info.param.name; });

// A client that connects, sends and resets before the listener accepts: its
// bytes are in the connection, and the accept must not lose them. The
// observer's Waiting comes between the listen and the accept, so the client
// runs there, and the order is the same on every run.
class ResetBeforeAccept : public TransferObserver {
public:
    explicit ResetBeforeAccept(int port) : port(port) {}

    void Waiting(int, bool) override {
        RawSocket client;
        connected = ConnectOnce(port, client);
        sent = send(client.Get(), "XY", 2, 0);
        CloseWithReset(client);
    }
    void HeardFrom(const char* address, int, bool) override { peer = address; }

    int port;
    int connected = -1;
    int sent = -1;
    std::string peer;
};

class TCPListenerWithAClientThatResetAtOnce : public ::testing::TestWithParam<int> {};

TEST_P(TCPListenerWithAClientThatResetAtOnce, AcceptsTheConnectionAndReceivesItsBytes) {
    ProbedListener listener(0);
    int port = LocalPort(listener.Handle());
    ASSERT_GT(port, 0);
    listener.SetTimeLimit(GetParam());
    ResetBeforeAccept client(port);
    listener.SetObserver(&client);

    OutputCapture output;
    ASSERT_TRUE(ListenWithin(listener)) << output.Text();
    ASSERT_EQ(client.connected, 0);
    ASSERT_EQ(client.sent, 2);
    LimitReceiveWait(listener.Handle());
    char buffer[8] = {};
    int received = 0;
    EXPECT_EQ(listener.Receive(Buffer(buffer, static_cast<int>(sizeof(buffer))), received), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "XY");
    EXPECT_EQ(output.Text(), "");
    // The observer hears the peer when the system still knows it, and then
    // it is the client's address.
    EXPECT_TRUE(client.peer.empty() || client.peer == "127.0.0.1") << client.peer;
}

INSTANTIATE_TEST_SUITE_P(Cases, TCPListenerWithAClientThatResetAtOnce, ::testing::Values(0, 5000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("WithoutATimeLimit") : std::string("WithATimeLimit");
                         });

TEST(TCPListenerWithoutHandle, ConstructionCompletesAndEveryStepReportsItsFailure) {
#if defined(_WIN32)
    GTEST_SKIP() << "socket creation is made to fail through the descriptor limit, which only Linux has here";
#else
    OutputCapture output;
    std::unique_ptr<ProbedListener> listener;
    {
        NoFreeDescriptor limit;
        ASSERT_TRUE(limit.Active());
        listener = std::make_unique<ProbedListener>(0);
    }
    EXPECT_EQ(output.Text(),
              ReportLine(WSAEMFILE, "TCPSocket::CreateSocket") + ReportLine(WSAENOTSOCK, "TCPSocket::BindSocket"));
    output.Clear();
    EXPECT_FALSE(ListenWithin(*listener));
    EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, "TCPListener::Listen"));
#endif
}

// At the descriptor limit the listen works and the accept cannot: its failure
// is reported with Listen's label, and the listening socket is closed with
// it, so that nothing of the listener is left open.
TEST(TCPListenerAtTheDescriptorLimit, ReportsTheFailedAcceptAndClosesTheListeningSocket) {
#if defined(_WIN32)
    GTEST_SKIP() << "the accept is made to fail through the descriptor limit, which only Linux has here";
#else
    // The capture's own descriptors are counted in before the listener's.
    OutputCapture output;
    int descriptorsBefore = OpenDescriptorCount();
    auto listener = std::make_unique<ProbedListener>(0);
    int port = LocalPort(listener->Handle());
    ASSERT_GT(port, 0);

    // Should the accept wait for a client after all, Linux ends it after the
    // receive time limit, and the test fails on the report instead of hanging.
    LimitReceiveWait(listener->Handle());

    std::optional<NoFreeDescriptor> limit(std::in_place);
    ASSERT_TRUE(limit->Active());
    bool listened = listener->Listen();
    limit.reset();
    EXPECT_FALSE(listened);
    EXPECT_EQ(output.Text(), ReportLine(WSAEMFILE, "TCPListener::Listen"));
    EXPECT_EQ(listener->Handle(), INVALID_SOCKET);
    // A listening socket still open would queue this connection.
    EXPECT_EQ(ConnectOnce(port), WSAECONNREFUSED);
    listener.reset();
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
#endif
}

TEST(TCPListenerLifetimes, LeaveNoDescriptorOpenOnAnyPath) {
    if (OpenDescriptorCount() < 0) {
        GTEST_SKIP() << "open descriptors are counted on Linux only";
    }
    int heldPort = 0;
    RawSocket holder = ListenOnLoopback(heldPort);
    ASSERT_TRUE(holder.IsValid());
    char buffer[8];

    // The failure paths report; only the descriptors matter here.
    OutputCapture output;
    int before = OpenDescriptorCount();
    for (int i = 0; i < 200; ++i) {
        { ProbedListener neverListened(0); }
        {
            ProbedListener held(heldPort);
            ASSERT_FALSE(ListenWithin(held));
        }
        {
            ProbedListener served(0);
            int port = LocalPort(served.Handle());
            auto connecting = std::async(std::launch::async, [port] {
                RawSocket client = ConnectWithRetry(port);
                send(client.Get(), "ping", 4, 0);
                return client;
            });
            ASSERT_TRUE(served.Listen());
            ASSERT_EQ(connecting.wait_for(15s), std::future_status::ready);
            RawSocket client = connecting.get();
            ASSERT_EQ(served.Receive(Buffer(buffer, static_cast<int>(sizeof(buffer)))), ReceiveSucceeded);
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
