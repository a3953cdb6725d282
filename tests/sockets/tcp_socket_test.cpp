// TCPSocket on real loopback connections. Each failing call prints exactly
// one report line and returns its code, and the handle is closed exactly
// where a failure closes it, never twice.

#include "drennic_network/sockets/tcp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "support/byte_pattern.h"
#include "support/descriptor_limit.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/silent_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// Shows the tests whether the object still owns an open handle.
class ProbedTCPSocket : public TCPSocket {
public:
    using TCPSocket::TCPSocket;
    SOCKET Handle() const { return socketHandle; }
};

// The empty label makes the resolver refuse the name itself, without asking
// a name server, so the test sends nothing off this machine.
const char* const unresolvableName = "no-such-host..invalid";

// A TCPSocket connected to a raw peer that the test drives.
class ConnectedTCPSocket : public ::testing::Test {
protected:
    void SetUp() override {
        int port = 0;
        listener = ListenOnLoopback(port);
        ASSERT_TRUE(listener.IsValid());
        OutputCapture output;
        ASSERT_EQ(client.Connect("127.0.0.1", port), ConnectSucceeded);
        ASSERT_EQ(output.Text(), "");
        peer = AcceptOne(listener);
        ASSERT_TRUE(peer.IsValid());
        LimitReceiveWait(peer.Get());
        LimitReceiveWait(client.Handle());
    }

    RawSocket listener;
    RawSocket peer;
    ProbedTCPSocket client{0};
};

// --- Connect -----------------------------------------------------------------

struct ConnectFailureCase {
    const char* name;
    const char* address;
    std::string output;
    bool handleStaysOpen;
};

class TCPSocketConnectFailure : public ::testing::TestWithParam<ConnectFailureCase> {};

TEST_P(TCPSocketConnectFailure, ReportsOnceAndClosesOnlyAfterTheConnectStep) {
    const ConnectFailureCase& c = GetParam();
    int refusedPort = 0;
    RawSocket refuser = BindWithoutListening(refusedPort);
    ASSERT_TRUE(refuser.IsValid());

    ProbedTCPSocket socket(0);
    {
        OutputCapture output;
        EXPECT_EQ(socket.Connect(c.address, refusedPort), ConnectFailed);
        EXPECT_EQ(output.Text(), c.output);
    }
    EXPECT_EQ(IsOpenSocket(socket.Handle()), c.handleStaysOpen);

    if (c.handleStaysOpen) {
        // Resolution failed before any socket call, so the same object connects.
        int port = 0;
        RawSocket listener = ListenOnLoopback(port);
        ASSERT_TRUE(listener.IsValid());
        OutputCapture output;
        EXPECT_EQ(socket.Connect("127.0.0.1", port), ConnectSucceeded);
        EXPECT_EQ(output.Text(), "");
        EXPECT_TRUE(AcceptOne(listener).IsValid());
    } else {
        EXPECT_EQ(socket.Handle(), INVALID_SOCKET);
        char payload[] = "ping";
        OutputCapture output;
        EXPECT_EQ(socket.Send(Buffer(payload, 4)), SendFailed);
        EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, "TCPSocket::Send"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TCPSocketConnectFailure,
    ::testing::Values(ConnectFailureCase{"Refused", "127.0.0.1", ReportLine(WSAECONNREFUSED, "TCPSocket::Connect"),
                                         false},
                      ConnectFailureCase{"NameNotResolved", unresolvableName,
                                         ReportLine(WSAHOST_NOT_FOUND, "TCPSocket::Connect - GetAddrResult"), true}),
    [](const ::testing::TestParamInfo<ConnectFailureCase>& info) { return info.param.name; });

TEST(TCPSocketRefused, DestroyingTheObjectClosesNothing) {
    int refusedPort = 0;
    RawSocket refuser = BindWithoutListening(refusedPort);
    ASSERT_TRUE(refuser.IsValid());
    RawSocket bystander;
    {
        OutputCapture output;
        ProbedTCPSocket socket(0);
        ASSERT_EQ(socket.Connect("127.0.0.1", refusedPort), ConnectFailed);
        // The next socket takes the number just freed (on Linux, the lowest
        // free descriptor), so a second close of the old handle would close it.
        bystander = RawSocket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(bystander.IsValid());
    }
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    sockaddr_in address = LoopbackAddress(port);
    EXPECT_EQ(connect(bystander.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))),
              0)
        << WSAGetLastError();
}

// --- A whole transfer: Connect, Send, Disconnect ------------------------------

struct TransferCase {
    const char* name;
    const char* address;
    std::size_t size;
};

class TCPSocketTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TCPSocketTransfer, SendsEveryByteAndDisconnectEndsThePeersStream) {
    const TransferCase& c = GetParam();
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    RawSocket peer;
    std::future<std::string> received;
    // Declared last, so destroyed first: its close ends the peer's read even
    // when the test fails early.
    ProbedTCPSocket client(0);

    OutputCapture output;
    ASSERT_EQ(client.Connect(c.address, port), ConnectSucceeded);
    peer = AcceptOne(listener);
    ASSERT_TRUE(peer.IsValid());
    SOCKET peerHandle = peer.Get();
    received = std::async(std::launch::async, [peerHandle] { return ReceiveUntilClosed(peerHandle); });

    std::string payload = Pattern(c.size);
    std::vector<char> sendBuffer(payload.begin(), payload.end());
    sendBuffer.push_back('\0'); // a valid pointer for the empty block too
    EXPECT_EQ(client.Send(Buffer(sendBuffer.data(), static_cast<int>(c.size))), SendSucceeded);
    EXPECT_EQ(client.Disconnect(), Disconnected);
    EXPECT_EQ(output.Text(), "");

    // The peer's read ends while the client object still lives: the half-close
    // alone ends the stream.
    ASSERT_EQ(received.wait_for(30s), std::future_status::ready) << "the peer never saw the end of the stream";
    std::string bytes = received.get();
    EXPECT_EQ(bytes.size(), payload.size());
    EXPECT_TRUE(bytes == payload) << "the received bytes differ from the sent block";
    EXPECT_TRUE(IsOpenSocket(client.Handle())) << "Disconnect must leave the handle to the destructor";
}

INSTANTIATE_TEST_SUITE_P(Cases, TCPSocketTransfer,
                         ::testing::Values(TransferCase{"NumericAddress", "127.0.0.1", 4},
                                           // "localhost" may list an IPv6 address first; the socket is IPv4.
                                           TransferCase{"Localhost", "localhost", 4},
                                           TransferCase{"EmptyBlock", "127.0.0.1", 0},
                                           TransferCase{"SeveralMiB", "127.0.0.1", 8u << 20}),
                         [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

// --- Receive -----------------------------------------------------------------

enum class PeerAction { SendPingAndClose, CloseWithoutSending, Reset };

struct ReceiveCase {
    const char* name;
    PeerAction action;
    int result;
    std::string output;
    std::string bytes;
};

class TCPSocketReceive : public ConnectedTCPSocket, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(TCPSocketReceive, ReturnsWhatThePeerDidAndKeepsTheHandle) {
    const ReceiveCase& c = GetParam();
    switch (c.action) {
    case PeerAction::SendPingAndClose:
        ASSERT_EQ(send(peer.Get(), "ping", 4, 0), 4);
        peer.Close();
        break;
    case PeerAction::CloseWithoutSending: peer.Close(); break;
    case PeerAction::Reset: CloseWithReset(peer); break;
    }

    int result = c.result;
    std::string report = c.output;
    if (c.action == PeerAction::Reset && RunningUnderWine()) {
        // Wine's recv gives 0 for a connection that the peer reset, where
        // Windows and Linux fail it with WSAECONNRESET; the one receive call
        // takes what the system says.
        result = Disconnected;
        report = "";
    }

    char buffer[16];
    std::memset(buffer, 0xAA, sizeof(buffer));
    OutputCapture output;
    EXPECT_EQ(client.Receive(Buffer(buffer, static_cast<int>(sizeof(buffer)))), result);
    EXPECT_EQ(output.Text(), report);

    // The received bytes, and the caller's bytes untouched after them.
    std::string expected = c.bytes + std::string(sizeof(buffer) - c.bytes.size(), '\xAA');
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), expected);
    EXPECT_TRUE(IsOpenSocket(client.Handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TCPSocketReceive,
    ::testing::Values(ReceiveCase{"Data", PeerAction::SendPingAndClose, ReceiveSucceeded, "", "ping"},
                      ReceiveCase{"PeerClosedWithoutSending", PeerAction::CloseWithoutSending, Disconnected, "", ""},
                      ReceiveCase{"PeerReset", PeerAction::Reset, ReceiveFailed,
                                  ReportLine(WSAECONNRESET, "TCPSocket::Receive"), ""}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

// --- Send to a reset peer ----------------------------------------------------

TEST_F(ConnectedTCPSocket, SendToAResetPeerFailsClosesTheHandleAndDisconnectThenFails) {
    CloseWithReset(peer);

    // The reset may reach this side only after a first send has gone out; a
    // send after it must fail. Until then each send succeeds silently.
    char byte = 'x';
    int result = SendSucceeded;
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int attempt = 0; attempt < 1000 && result == SendSucceeded && std::chrono::steady_clock::now() < deadline;
         ++attempt) {
        OutputCapture output;
        result = client.Send(Buffer(&byte, 1));
        text = output.Text();
        if (result == SendSucceeded) {
            ASSERT_EQ(text, "") << "attempt " << attempt;
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(result, SendFailed);
    EXPECT_EQ(text, ReportLine(WSAECONNRESET, "TCPSocket::Send"));
    EXPECT_EQ(client.Handle(), INVALID_SOCKET);

    OutputCapture output;
    EXPECT_EQ(client.Disconnect(), DisconnectFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, "TCPSocket::Disconnect"));
}

// --- BindSocket --------------------------------------------------------------

struct BindCase {
    const char* name;
    bool holdPort;
    int portOffset;
    int result;
};

class TCPSocketBind : public ::testing::TestWithParam<BindCase> {};

TEST_P(TCPSocketBind, UsesTheLowSixteenBitsOfThePort) {
    const BindCase& c = GetParam();
    int heldPort = 0;
    RawSocket holder;
    if (c.holdPort) {
        holder = ListenOnLoopback(heldPort);
        ASSERT_TRUE(holder.IsValid());
    }

    ProbedTCPSocket socket(heldPort + c.portOffset);
    OutputCapture output;
    EXPECT_EQ(socket.BindSocket(), c.result);
    ASSERT_TRUE(IsOpenSocket(socket.Handle())) << "a bind never closes the handle";

    if (c.result == BindFailed) {
        EXPECT_EQ(output.Text(), ReportLine(WSAEADDRINUSE, "TCPSocket::BindSocket"));
        return;
    }
    EXPECT_EQ(output.Text(), "");
    // Port 0: the system picked a port, on all local addresses.
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof(bound));
    int length = static_cast<int>(sizeof(bound));
    ASSERT_EQ(getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_NE(ntohs(bound.sin_port), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), static_cast<unsigned long>(INADDR_ANY));
}

INSTANTIATE_TEST_SUITE_P(Cases, TCPSocketBind,
                         ::testing::Values(BindCase{"Port65536IsPortZero", false, 65536, BindSucceeded},
                                           BindCase{"HeldPort", true, 0, BindFailed},
                                           BindCase{"HeldPortPlus65536", true, 65536, BindFailed}),
                         [](const ::testing::TestParamInfo<BindCase>& info) { return info.param.name; });

// --- No handle at all --------------------------------------------------------

TEST(TCPSocketWithoutHandle, EveryOperationFailsOnTheInvalidHandleWithItsOwnReport) {
#if defined(_WIN32)
    GTEST_SKIP() << "socket creation is made to fail through the descriptor limit, which only Linux has here";
#else
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());

    OutputCapture output;
    std::unique_ptr<ProbedTCPSocket> socket;
    {
        NoFreeDescriptor limit;
        ASSERT_TRUE(limit.Active());
        socket = std::make_unique<ProbedTCPSocket>(0);
    }
    EXPECT_EQ(output.Text(), ReportLine(WSAEMFILE, "TCPSocket::CreateSocket"));
    ASSERT_EQ(socket->Handle(), INVALID_SOCKET);

    char payload[] = "ping";
    struct Step {
        const char* label;
        std::function<int(TCPSocket&)> run;
        int result;
    };
    const Step steps[] = {
        {"TCPSocket::BindSocket", [](TCPSocket& s) { return s.BindSocket(); }, BindFailed},
        {"TCPSocket::Connect", [port](TCPSocket& s) { return s.Connect("127.0.0.1", port); }, ConnectFailed},
        {"TCPSocket::Send", [&payload](TCPSocket& s) { return s.Send(Buffer(payload, 4)); }, SendFailed},
        {"TCPSocket::Receive", [&payload](TCPSocket& s) { return s.Receive(Buffer(payload, 4)); }, ReceiveFailed},
        {"TCPSocket::Disconnect", [](TCPSocket& s) { return s.Disconnect(); }, DisconnectFailed},
    };
    for (const Step& step : steps) {
        output.Clear();
        EXPECT_EQ(step.run(*socket), step.result) << step.label;
        EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, step.label));
    }
#endif
}

// --- Descriptors -------------------------------------------------------------

TEST(TCPSocketLifetimes, LeaveNoDescriptorOpenOnAnyPath) {
    if (OpenDescriptorCount() < 0) {
        GTEST_SKIP() << "open descriptors are counted on Linux only";
    }
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    int refusedPort = 0;
    RawSocket refuser = BindWithoutListening(refusedPort);
    ASSERT_TRUE(refuser.IsValid());
    char payload[] = "ping";

    // The failure paths report; only the descriptors matter here.
    OutputCapture output;
    int before = OpenDescriptorCount();
    for (int i = 0; i < 200; ++i) {
        {
            TCPSocket refused(0);
            ASSERT_EQ(refused.Connect("127.0.0.1", refusedPort), ConnectFailed);
            ASSERT_EQ(refused.Send(Buffer(payload, 4)), SendFailed);
            ASSERT_EQ(refused.Disconnect(), DisconnectFailed);
        }
        {
            TCPSocket unresolved(0);
            ASSERT_EQ(unresolved.Connect(unresolvableName, port), ConnectFailed);
        }
        {
            TCPSocket held(port);
            ASSERT_EQ(held.BindSocket(), BindFailed);
        }
        {
            TCPSocket bound(0);
            ASSERT_EQ(bound.BindSocket(), BindSucceeded);
        }
        {
            TCPSocket connected(0);
            ASSERT_EQ(connected.Connect("127.0.0.1", port), ConnectSucceeded);
            RawSocket peer = AcceptOne(listener);
            ASSERT_TRUE(peer.IsValid());
            ASSERT_EQ(connected.Send(Buffer(payload, 4)), SendSucceeded);
            ASSERT_EQ(connected.Disconnect(), Disconnected);
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// --- Within a time limit ------------------------------------------------------

// A limit makes the connect and the send non-blocking only while they run:
// taken away afterwards, the same socket blocks again. Left non-blocking, the
// large send below would fail with WSAEWOULDBLOCK once the peer's small
// buffer is full, and the receive below would fail before the reply came.
class TCPSocketAfterATimeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        int port = 0;
        listener = ListenWithSmallReceiveBuffer(port);
        ASSERT_TRUE(listener.IsValid());
        client.SetTimeLimit(10000);
        OutputCapture output;
        ASSERT_EQ(client.Connect("127.0.0.1", port), ConnectSucceeded);
        ASSERT_EQ(output.Text(), "");
        LimitReceiveWait(client.Handle());
        // The peer reads the whole block, then answers.
        peer = std::async(std::launch::async, [this] {
            RawSocket accepted = AcceptOne(listener);
            LimitReceiveWait(accepted.Get());
            std::string received = ReceiveUntilClosed(accepted.Get());
            send(accepted.Get(), "done", 4, 0);
            return received;
        });
    }

    void TearDown() override {
        if (peer.valid()) {
            EXPECT_EQ(peer.wait_for(10s), std::future_status::ready);
        }
    }

    RawSocket listener;
    ProbedTCPSocket client{0};
    std::future<std::string> peer;
};

TEST_F(TCPSocketAfterATimeLimit, ConnectLeavesTheSocketBlocking) {
    client.SetTimeLimit(0);
    std::string block = Pattern(8u << 20);
    OutputCapture output;
    EXPECT_EQ(client.Send(Buffer(&block[0], static_cast<int>(block.size()))), SendSucceeded);
    EXPECT_EQ(client.Disconnect(), Disconnected);
    EXPECT_EQ(output.Text(), "");
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(peer.get() == block) << "the block did not arrive whole and in order";
}

TEST_F(TCPSocketAfterATimeLimit, SendLeavesTheSocketBlocking) {
    std::string block = Pattern(8u << 20);
    OutputCapture output;
    EXPECT_EQ(client.Send(Buffer(&block[0], static_cast<int>(block.size()))), SendSucceeded);
    EXPECT_EQ(client.Disconnect(), Disconnected);
    client.SetTimeLimit(0);
    char reply[8] = {};
    EXPECT_EQ(client.Receive(Buffer(reply, sizeof(reply))), ReceiveSucceeded);
    EXPECT_EQ(std::string(reply), "done");
    EXPECT_EQ(output.Text(), "");
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(peer.get() == block) << "the block did not arrive whole and in order";
}

// --- Byte views ----------------------------------------------------------------

TEST_F(ConnectedTCPSocket, SendsAStringViewAStringAndAByteVectorAsTheyAre) {
    const std::vector<std::byte> bytes{std::byte{0}, std::byte{0xff}, std::byte{'b'}};
    std::size_t sent = 0;
    OutputCapture output;
    EXPECT_EQ(client.Send(std::string_view("view"), sent), SendSucceeded);
    EXPECT_EQ(sent, 4u);
    EXPECT_EQ(client.Send(bytes.data(), bytes.size(), sent), SendSucceeded);
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(client.Send(std::string("!")), SendSucceeded);
    EXPECT_EQ(client.Disconnect(), Disconnected);
    EXPECT_EQ(output.Text(), "");
    const std::string expected = std::string("view") + std::string(1, '\0') + "\xff" + "b!";
    EXPECT_EQ(ReceiveUntilClosed(peer.Get()), expected);
}

TEST_F(ConnectedTCPSocket, ReceivesIntoAByteVector) {
    ASSERT_EQ(send(peer.Get(), "pong", 4, 0), 4);
    std::vector<std::byte> buffer(16, std::byte{0xAA});
    std::size_t received = 0;
    OutputCapture output;
    EXPECT_EQ(client.Receive(buffer.data(), buffer.size(), received), ReceiveSucceeded);
    EXPECT_EQ(output.Text(), "");
    ASSERT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "pong");
    EXPECT_EQ(buffer[4], std::byte{0xAA});
}

// The bytes are never read, so a few stand for the length.
TEST_F(ConnectedTCPSocket, AByteViewLongerThanOneCallTakesIsRefusedAndLeavesTheConnection) {
    constexpr std::size_t beyondOneCall = static_cast<std::size_t>(INT_MAX) + 1;
    std::vector<std::byte> few(16);
    std::size_t sent = 1;
    std::size_t received = 1;
    OutputCapture output;
    EXPECT_EQ(client.Send(few.data(), beyondOneCall, sent), SendFailed);
    EXPECT_EQ(client.Receive(few.data(), beyondOneCall, received), ReceiveFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAEINVAL, "TCPSocket::Send") + ReportLine(WSAEINVAL, "TCPSocket::Receive"));
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(client.FirstFailure(), WSAEINVAL);

    // Nothing went, and the connection still carries a message.
    output.Clear();
    EXPECT_EQ(client.Send(std::string_view("ping")), SendSucceeded);
    EXPECT_EQ(client.Disconnect(), Disconnected);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(ReceiveUntilClosed(peer.Get()), "ping");
}

} // namespace
