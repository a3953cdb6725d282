// The global network provider end to end over loopback: each transfer builds
// its own socket objects, returns the code of the step that decided it,
// prints only the reports of the steps that failed, and fills the caller's
// buffer as its transport does.
//
// These are the one-call transfers, one send call and one receive call,
// which a program asks for with SetWholeMessage(false): the provider's
// default, whole messages, has its own tests.
//
// A provider Receive blocks, so it runs on a second thread; while it waits,
// the main thread drives only raw peers or the provider's Send, and the
// waiting thread prints nothing unless the transfer has already gone wrong.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

class OneCallTransfers : public ::testing::Environment {
public:
    void SetUp() override { networkProvider.SetWholeMessage(false); }
    void TearDown() override { networkProvider.SetWholeMessage(true); }
};

::testing::Environment* const oneCallTransfers = ::testing::AddGlobalTestEnvironment(new OneCallTransfers);

using namespace std::chrono_literals;

std::future<int> StartReceive(int port, char* buffer, int length, bool isUdp) {
    return std::async(std::launch::async, [=] { return networkProvider.Receive(port, buffer, length, isUdp); });
}

// The result of a provider Receive; if it does not come in time, `unblock`
// gives it what it waits for, and the test fails instead of hanging.
int Finish(std::future<int>& receive, const std::function<void()>& unblock) {
    if (receive.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "Receive did not return in time";
        unblock();
    }
    return receive.get();
}

// Ends a TCP Receive that waits in accept: a client that connects and closes.
void ConnectAndClose(int port) {
    ConnectWithRetry(port, 2s);
}

// A TCP Send through the provider, tried again while the server does not yet
// listen. Each refused attempt prints exactly its refusal; the attempt that
// connects prints nothing.
int SendWhenListening(int port, char* data, int length) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int attempt = 0; attempt < 10000 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        OutputCapture output;
        int result = networkProvider.Send("127.0.0.1", port, data, length, false);
        std::string text = output.Text();
        if (result != ConnectFailed) {
            EXPECT_EQ(text, "") << "attempt " << attempt;
            return result;
        }
        if (text != ReportLine(WSAECONNREFUSED, "TCPSocket::Connect")) {
            ADD_FAILURE() << "attempt " << attempt << " printed: " << text;
            return result;
        }
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the server never listened";
    return ConnectFailed;
}

// The message the test console sends: the integer 20 in host byte order.
struct Message {
    int value = 20;
    char* Data() { return reinterpret_cast<char*>(&value); }
};

// --- Transfers that succeed --------------------------------------------------

TEST(ProviderTcp, SendAndReceiveCarryTheMessageAndLeaveTheRestOfTheBuffer) {
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(1024, '\xAA');
    std::future<int> server = StartReceive(port, buffer.data(), 1024, false);

    Message message;
    EXPECT_EQ(SendWhenListening(port, message.Data(), 4), SendSucceeded);
    EXPECT_EQ(Finish(server, [port] { ConnectAndClose(port); }), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer.data(), 4), std::string(message.Data(), 4));
    // TCP leaves the bytes past the received ones as the caller gave them.
    EXPECT_EQ(std::string(buffer.data() + 4, 1020), std::string(1020, '\xAA'));
}

TEST(ProviderUdp, SendAndReceiveCarryTheMessageAndZeroTheRestOfTheBuffer) {
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(1024, '\xAA');
    std::future<int> server = StartReceive(port, buffer.data(), 1024, true);

    // Every send, until the server has taken one, succeeds silently.
    Message message;
    SendUntilTaken(server, [&] {
        OutputCapture output;
        int result = networkProvider.Send("127.0.0.1", port, message.Data(), 4, true);
        std::string text = output.Text();
        EXPECT_EQ(result, SendSucceeded);
        EXPECT_EQ(text, "");
        return result == SendSucceeded && text.empty();
    });
    EXPECT_EQ(Finish(server, [port] { SendDatagram(port, "end"); }), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer.data(), 4), std::string(message.Data(), 4));
    EXPECT_EQ(std::string(buffer.data() + 4, 1020), std::string(1020, '\0'));
}

// As over TCP, a negative length fails the receive, and the caller's memory
// is left alone.
TEST(ProviderUdp, ReceiveWithANegativeLengthFailsAndWritesNothing) {
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(16, '\xAA');
    OutputCapture output;
    std::future<int> server = StartReceive(port, buffer.data(), -1, true);
    EXPECT_EQ(Finish(server, [port] { SendDatagram(port, "end"); }), ReceiveFailed);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, '\xAA'));
}

enum class ClientAction { SendAndStayConnected, CloseWithoutSending };

struct TcpReceiveCase {
    const char* name;
    ClientAction action;
    int result;
    std::string bytes;
};

class ProviderTcpReceive : public ::testing::TestWithParam<TcpReceiveCase> {};

// One receive call decides, so a client that never half-closes is served too,
// and the provider then closes the connection.
TEST_P(ProviderTcpReceive, ReturnsAfterOneReceiveAndClosesTheConnection) {
    const TcpReceiveCase& c = GetParam();
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(16, '\xAA');
    OutputCapture output;
    std::future<int> server = StartReceive(port, buffer.data(), 16, false);

    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    LimitReceiveWait(client.Get());
    if (c.action == ClientAction::SendAndStayConnected) {
        ASSERT_EQ(send(client.Get(), "hello", 5, 0), 5);
    } else {
        client.Close();
    }

    EXPECT_EQ(Finish(server, [&client] { client.Close(); }), c.result);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer.data(), 16), c.bytes + std::string(16 - c.bytes.size(), '\xAA'));
    if (client.IsValid()) {
        char byte = 0;
        EXPECT_EQ(recv(client.Get(), &byte, 1, 0), 0) << "the provider left the connection open";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderTcpReceive,
                         ::testing::Values(TcpReceiveCase{"ClientSendsAndStaysConnected",
                                                          ClientAction::SendAndStayConnected, ReceiveSucceeded,
                                                          "hello"},
                                           TcpReceiveCase{"ClientClosesWithoutSending",
                                                          ClientAction::CloseWithoutSending, Disconnected, ""}),
                         [](const ::testing::TestParamInfo<TcpReceiveCase>& info) { return info.param.name; });

// --- Send with no one to take it -----------------------------------------------

struct LonelySendCase {
    const char* name;
    bool isUdp;
    const char* address;
    int result;
    // Asked while the test runs: a UDP send to a name fails as the host refuses the broadcast address.
    std::function<std::string()> output;
};

std::string NoReport() {
    return "";
}

class ProviderSendWithoutServer : public ::testing::TestWithParam<LonelySendCase> {};

TEST_P(ProviderSendWithoutServer, ReturnsTheDecidingStepsCodeAndItsReportOnly) {
    const LonelySendCase& c = GetParam();
    // Held bound and never served: TCP is refused, and a datagram is lost
    // here rather than in another test's server.
    int port = 0;
    RawSocket refuser = c.isUdp ? BindOnLoopback(SOCK_DGRAM, port) : BindWithoutListening(port);
    ASSERT_GT(port, 0);
    Message message;
    OutputCapture output;
    std::string expected = c.output();
    EXPECT_EQ(networkProvider.Send(c.address, port, message.Data(), 4, c.isUdp), c.result);
    EXPECT_EQ(output.Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderSendWithoutServer,
                         ::testing::Values(
                             // Refused at connect: nothing is sent, so neither Send nor Disconnect reports.
                             LonelySendCase{"TcpNothingListening", false, "127.0.0.1", ConnectFailed,
                                            [] { return ReportLine(WSAECONNREFUSED, "TCPSocket::Connect"); }},
                             // The empty label makes the resolver refuse the name without asking a name server.
                             LonelySendCase{
                                 "TcpNameNotResolved", false, "no-such-host..invalid", ConnectFailed,
                                 [] { return ReportLine(WSAHOST_NOT_FOUND, "TCPSocket::Connect - GetAddrResult"); }},
                             // A datagram nobody receives is lost, and the sender is not told.
                             LonelySendCase{"UdpNothingReceiving", true, "127.0.0.1", SendSucceeded, NoReport},
                             LonelySendCase{"UdpHostName", true, "localhost", SendFailed,
                                            [] { return ReportLine(BroadcastRefusal(), "UDPSocket::Send"); }}),
                         [](const ::testing::TestParamInfo<LonelySendCase>& info) { return info.param.name; });

struct FailedSendCase {
    const char* name;
    bool peerResets;
    int sendError;
};

class ProviderTcpFailedSend : public ::testing::TestWithParam<FailedSendCase> {};

// The failed send closes the handle, so the half-close that follows fails on
// it too, and the send's result is what the caller gets.
TEST_P(ProviderTcpFailedSend, ReportsTheSendAndThenTheDisconnect) {
    const FailedSendCase& c = GetParam();
    if (c.peerResets && RunningUnderWine()) {
        GTEST_SKIP() << "under Wine 8 a blocking send that the peer resets in its first moments never returns";
    }
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());

    std::future<void> peer;
    std::vector<char> block;
    char* data = nullptr; // a pointer the send call cannot read
    int length = 4;
    if (c.peerResets) {
        // The peer resets once the first byte is in: the connect is done by
        // then (an earlier reset could fail the connect instead), and the
        // block is far larger than the connection can buffer, so the send is
        // still going when the reset arrives.
        peer = std::async(std::launch::async, [&listener] {
            RawSocket accepted = AcceptOne(listener);
            LimitReceiveWait(accepted.Get());
            char first = 0;
            recv(accepted.Get(), &first, 1, 0);
            CloseWithReset(accepted);
        });
        block.assign(64u << 20, 'b');
        data = block.data();
        length = static_cast<int>(block.size());
    }

    OutputCapture output;
    EXPECT_EQ(networkProvider.Send("127.0.0.1", port, data, length, false), SendFailed);
    EXPECT_EQ(output.Text(),
              ReportLine(c.sendError, "TCPSocket::Send") + ReportLine(WSAENOTSOCK, "TCPSocket::Disconnect"));
    if (peer.valid()) {
        EXPECT_EQ(peer.wait_for(10s), std::future_status::ready);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderTcpFailedSend,
                         ::testing::Values(FailedSendCase{"PeerResets", true, WSAECONNRESET},
                                           FailedSendCase{"DataNotReadable", false, WSAEFAULT}),
                         [](const ::testing::TestParamInfo<FailedSendCase>& info) { return info.param.name; });

// --- Receive on a port that is already held ------------------------------------

struct HeldPortCase {
    const char* name;
    bool isUdp;
    int result;
    std::string output;
};

class ProviderReceiveOnHeldPort : public ::testing::TestWithParam<HeldPortCase> {};

TEST_P(ProviderReceiveOnHeldPort, FailsAtOnceAndLeavesTheBuffer) {
    const HeldPortCase& c = GetParam();
    int port = 0;
    RawSocket holder = c.isUdp ? BindOnLoopback(SOCK_DGRAM, port) : ListenOnLoopback(port);
    ASSERT_TRUE(holder.IsValid());

    std::vector<char> buffer(16, '\xAA');
    OutputCapture output;
    std::future<int> server = StartReceive(port, buffer.data(), 16, c.isUdp);
    int result = Finish(server, [&c, port] {
        if (c.isUdp) {
            SendDatagram(port, "end");
        } else {
            ConnectAndClose(port);
        }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output.Text(), c.output);
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, '\xAA'));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderReceiveOnHeldPort,
                         ::testing::Values(HeldPortCase{"Udp", true, BindFailed,
                                                        ReportLine(WSAEADDRINUSE, "UDPSocket::BindSocket")},
                                           // The listen then fails on the socket that was never bound.
                                           HeldPortCase{"Tcp", false, ReceiveFailed,
                                                        ReportLine(WSAEADDRINUSE, "TCPSocket::BindSocket")
                                                            + ReportLine(WSAEINVAL, "TCPListener::Listen")}),
                         [](const ::testing::TestParamInfo<HeldPortCase>& info) { return info.param.name; });

// --- How many bytes moved ------------------------------------------------------

struct ByteCountCase {
    const char* name;
    int messageLength;
    int bufferLength;
    int result;
    int received;
};

std::string Pattern(int length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (int i = 0; i < length; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

class ProviderUdpByteCount : public ::testing::TestWithParam<ByteCountCase> {};

// The count is what the receive put in the buffer: the datagram, or the part
// of a datagram too long for the buffer that it holds.
TEST_P(ProviderUdpByteCount, ReceiveSaysHowManyBytesItPutInTheBuffer) {
    const ByteCountCase& c = GetParam();
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(static_cast<std::size_t>(c.bufferLength) + 8, '\xAA');
    int received = -1;
    std::future<int> server = std::async(std::launch::async, [&] {
        return networkProvider.Receive(port, buffer.data(), c.bufferLength, true, received);
    });

    std::string message = Pattern(c.messageLength);
    SendUntilTaken(server, [&] {
        int sent = -1;
        OutputCapture output;
        int result = networkProvider.Send("127.0.0.1", port, message.data(), c.messageLength, true, sent);
        std::string text = output.Text();
        EXPECT_EQ(result, SendSucceeded);
        EXPECT_EQ(sent, c.messageLength);
        EXPECT_EQ(text, "");
        return result == SendSucceeded && sent == c.messageLength && text.empty();
    });
    EXPECT_EQ(Finish(server, [port] { SendDatagram(port, "end"); }), c.result);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(c.received)),
              message.substr(0, static_cast<std::size_t>(c.received)));
    EXPECT_EQ(std::string(buffer.data() + c.bufferLength, 8), std::string(8, '\xAA')) << "written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderUdpByteCount,
                         ::testing::Values(ByteCountCase{"Empty", 0, 1024, ReceiveSucceeded, 0},
                                           ByteCountCase{"OneByte", 1, 1024, ReceiveSucceeded, 1},
                                           ByteCountCase{"FourBytes", 4, 1024, ReceiveSucceeded, 4},
                                           ByteCountCase{"FillsTheBuffer", 1024, 1024, ReceiveSucceeded, 1024},
                                           ByteCountCase{"OneByteTooLong", 1025, 1024, ReceiveFailed, 1024},
                                           ByteCountCase{"FarTooLong", 4000, 16, ReceiveFailed, 16}),
                         [](const ::testing::TestParamInfo<ByteCountCase>& info) { return info.param.name; });

class ProviderTcpByteCount : public ::testing::TestWithParam<ByteCountCase> {};

// A TCP Send says it sent the whole block, and the one receive call says how
// much of it came (a closed connection with nothing sent counts 0).
TEST_P(ProviderTcpByteCount, SendAndReceiveSayHowManyBytesMoved) {
    const ByteCountCase& c = GetParam();
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    std::vector<char> buffer(static_cast<std::size_t>(c.bufferLength) + 8, '\xAA');
    int received = -1;
    std::future<int> server = std::async(std::launch::async, [&] {
        return networkProvider.Receive(port, buffer.data(), c.bufferLength, false, received);
    });

    std::string message = Pattern(c.messageLength);
    int sent = -1;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    int result = ConnectFailed;
    for (int attempt = 0; attempt < 10000 && result == ConnectFailed && std::chrono::steady_clock::now() < deadline;
         ++attempt) {
        OutputCapture quiet; // refusals while the server is not yet listening
        result = networkProvider.Send("127.0.0.1", port, message.data(), c.messageLength, false, sent);
        if (result == ConnectFailed) {
            EXPECT_EQ(sent, 0);
        }
    }
    EXPECT_EQ(result, SendSucceeded);
    EXPECT_EQ(sent, c.messageLength);
    EXPECT_EQ(Finish(server, [port] { ConnectAndClose(port); }), c.result);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(c.received)),
              message.substr(0, static_cast<std::size_t>(c.received)));
    EXPECT_EQ(std::string(buffer.data() + c.received, static_cast<std::size_t>(c.bufferLength - c.received + 8)),
              std::string(static_cast<std::size_t>(c.bufferLength - c.received + 8), '\xAA'));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderTcpByteCount,
                         ::testing::Values(ByteCountCase{"NothingSent", 0, 1024, Disconnected, 0},
                                           ByteCountCase{"OneByte", 1, 1024, ReceiveSucceeded, 1},
                                           ByteCountCase{"FourBytes", 4, 1024, ReceiveSucceeded, 4},
                                           ByteCountCase{"FillsTheBuffer", 1024, 1024, ReceiveSucceeded, 1024},
                                           ByteCountCase{"MoreThanTheBuffer", 40, 16, ReceiveSucceeded, 16}),
                         [](const ::testing::TestParamInfo<ByteCountCase>& info) { return info.param.name; });

struct FailedCountCase {
    const char* name;
    bool isUdp;
    const char* address;
    int result;
};

class ProviderFailedSendCount : public ::testing::TestWithParam<FailedCountCase> {};

TEST_P(ProviderFailedSendCount, CountsNothing) {
    const FailedCountCase& c = GetParam();
    int port = 0;
    RawSocket refuser = BindWithoutListening(port);
    ASSERT_GT(port, 0);
    Message message;
    int sent = -1;
    OutputCapture output;
    EXPECT_EQ(networkProvider.Send(c.address, port, message.Data(), 4, c.isUdp, sent), c.result);
    EXPECT_EQ(sent, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderFailedSendCount,
                         ::testing::Values(FailedCountCase{"TcpRefused", false, "127.0.0.1", ConnectFailed},
                                           FailedCountCase{"TcpNameNotResolved", false, "no-such-host..invalid",
                                                           ConnectFailed},
                                           FailedCountCase{"UdpNotDotted", true, "localhost", SendFailed}),
                         [](const ::testing::TestParamInfo<FailedCountCase>& info) { return info.param.name; });

TEST(ProviderReceiveCount, FailedSetUpCountsNothing) {
    int port = 0;
    RawSocket holder = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(holder.IsValid());
    char buffer[16];
    int received = -1;
    OutputCapture output;
    EXPECT_EQ(networkProvider.Receive(port, buffer, 16, true, received), BindFailed);
    EXPECT_EQ(received, 0);
}

// --- Names for UDP -------------------------------------------------------------

struct ResolveCase {
    const char* name;
    const char* host;
    int length;
    bool resolved;
    std::string address;
    std::string output;
};

class ProviderResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ProviderResolve, GivesDottedTextThatAUdpSendTakes) {
    const ResolveCase& c = GetParam();
    std::vector<char> address(32, '\xAA');
    OutputCapture output;
    EXPECT_EQ(networkProvider.ResolveIPv4Address(c.host, address.data(), c.length), c.resolved);
    EXPECT_EQ(output.Text(), c.output);
    if (c.resolved) {
        EXPECT_EQ(std::string(address.data()), c.address);
    } else {
        EXPECT_EQ(std::string(address.data(), 32), std::string(32, '\xAA')) << "a failed resolve wrote the address";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderResolve,
                         ::testing::Values(ResolveCase{"Localhost", "localhost", 16, true, "127.0.0.1", ""},
                                           ResolveCase{"Dotted", "127.0.0.2", 16, true, "127.0.0.2", ""},
                                           ResolveCase{"LongestDotted", "255.255.255.254", 16, true, "255.255.255.254",
                                                       ""},
                                           ResolveCase{"NoSuchName", "no-such-host..invalid", 16, false, "",
                                                       ReportLine(WSAHOST_NOT_FOUND, "UDPSocket::ResolveAddress")},
                                           // "127.0.0.1" and its end need ten bytes.
                                           ResolveCase{"AddressDoesNotFit", "localhost", 9, false, "", ""}),
                         [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST(ProviderResolve, AResolvedNameCarriesADatagram) {
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get());
    char address[16];
    ASSERT_TRUE(networkProvider.ResolveIPv4Address("localhost", address, sizeof(address)));
    Message message;
    EXPECT_EQ(networkProvider.Send(address, port, message.Data(), 4, true), SendSucceeded);
    EXPECT_EQ(ReceiveDatagram(receiver.Get()), std::string(message.Data(), 4));
}

// --- Start-up and clean-up ---------------------------------------------------

TEST(ProviderLifetime, InitializeAndShutdownKeepTheStartUpCountBalanced) {
    int base = StartupDepth();
    ASSERT_GE(base, 1) << "the test program's own start-up";

    networkProvider.Initialize();
    EXPECT_EQ(StartupDepth(), base + 1);
    networkProvider.Shutdown();
    EXPECT_EQ(StartupDepth(), base);

    // The test program's start-up still holds, so the provider still works.
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get());
    Message message;
    OutputCapture output;
    EXPECT_EQ(networkProvider.Send("127.0.0.1", port, message.Data(), 4, true), SendSucceeded);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(ReceiveDatagram(receiver.Get()), std::string(message.Data(), 4));
}

} // namespace
