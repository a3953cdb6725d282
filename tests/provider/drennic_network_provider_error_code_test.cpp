// The provider's transfers give the failing step's Winsock number as a
// std::error_code of the layer's category, the same number as the report
// line (the first one, the cause, where later steps fail after it), and
// clear it on success; a streamed transfer's count says the same number. A
// report handler hears the number and the label with the line.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/winsock_errors.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/silent_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#endif

namespace {

using namespace std::chrono_literals;

// A code that a failure can never leave as it was.
std::error_code Stale() {
    return std::make_error_code(std::errc::io_error);
}

// --- Every call, every way it ends ---------------------------------------------

enum class Call {
    Send,
    SendStringView,
    SendByteVector,
    Receive,
    ReceiveByteVector,
    SendFrom,
    ReceiveInto,
    ReceiveIntoCommitted,
    ReceiveEach,
    ReceiveEachCommitted,
    ProbePort,
    ServeMessages,
};

enum class Situation {
    Refused,            // nothing listens: the port is held, bound and not listening
    ConnectNotAnswered, // the listener's queue is full, so the SYN is dropped
    HeldPort,           // another socket holds the port the call binds
    NoClient,           // nobody comes within the time limit
    Reset,              // the peer resets the connection
    Success,
};

bool IsServerCall(Call call) {
    return call != Call::Send && call != Call::SendStringView && call != Call::SendByteVector && call != Call::SendFrom
           && call != Call::ProbePort;
}

bool IsStreamed(Call call) {
    return call == Call::SendFrom || call == Call::ReceiveInto || call == Call::ReceiveIntoCommitted
           || call == Call::ReceiveEach || call == Call::ReceiveEachCommitted;
}

struct ErrorCodeCase {
    const char* name;
    Call call;
    bool isUdp;
    Situation situation;
    int result;
    // The error's Winsock number; 0 for a cleared error.
    int number;
    std::vector<std::string> lines;
};

// A file of the test's own in the working folder, as the system handle that
// the streamed calls read and write.
class ScratchFile {
public:
    ScratchFile(const std::string& fileName, const std::string& contents) : name(fileName) {
        file = std::fopen(name.c_str(), "w+b");
        if (file != nullptr) {
            std::fwrite(contents.data(), 1, contents.size(), file);
            std::fflush(file);
            std::rewind(file);
        }
    }
    ~ScratchFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
        std::remove(name.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool IsOpen() const { return file != nullptr; }

    NativeHandle Handle() const {
#if defined(_WIN32)
        return reinterpret_cast<NativeHandle>(_get_osfhandle(_fileno(file)));
#else
        return fileno(file);
#endif
    }

    // What the file holds now, whatever wrote it.
    std::string Contents() {
        std::fseek(file, 0, SEEK_SET);
        std::string text;
        char chunk[256];
        for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            text.append(chunk, got);
        }
        return text;
    }

private:
    std::string name;
    std::FILE* file = nullptr;
};

// The peer of a receiving call, once the call waits (bound, and listening
// over TCP): a client that sends "ping" and ends, one that resets at once,
// or one datagram "ping".
class PeerOnceWaiting : public TransferObserver {
public:
    PeerOnceWaiting(int peerPort, bool resets) : port(peerPort), resetsAtOnce(resets) {}

    void Waiting(int, bool isUdp) override {
        if (isUdp) {
            SendDatagram(port, "ping");
            return;
        }
        if (ConnectOnce(port, client) != 0) {
            return;
        }
        if (resetsAtOnce) {
            CloseWithReset(client);
        } else {
            send(client.Get(), "ping", 4, 0);
            client.Close();
        }
    }

private:
    int port;
    bool resetsAtOnce;
    RawSocket client;
};

class Collect final : public MessageSink {
public:
    bool Take(const char* data, int length) override {
        bytes.append(data, static_cast<std::size_t>(length));
        return true;
    }
    std::string bytes;
};

class TakeEach final : public MessageCommit {
public:
    bool Commit() override { return true; }
};

class StopAfterOne final : public MessageHandler {
public:
    bool Handle(int, const char* data, int received) override {
        bytes.assign(data, static_cast<std::size_t>(received));
        return false;
    }
    std::string bytes;
};

class ProviderErrorCode : public ::testing::TestWithParam<ErrorCodeCase> {
protected:
    void SetUp() override {
        provider.Initialize();
        // The whole-message mode, set rather than taken as the default: the
        // reset and success of each call are those of whole messages.
        provider.SetWholeMessage(true);
    }

    // The case's call on `port`: its result, `error` and, for a streamed
    // call, `count`; `bytes` what a receive took.
    int RunCall(const ErrorCodeCase& c, int port, std::error_code& error, StreamCount& count, std::string& bytes) {
        static const char ping[] = "ping";
        switch (c.call) {
        case Call::Send: {
            int sent = -1;
            return provider.Send("127.0.0.1", port, ping, 4, c.isUdp, sent, error);
        }
        case Call::SendStringView: {
            std::size_t sent = 0;
            return provider.Send("127.0.0.1", port, std::string_view(ping), c.isUdp, sent, error);
        }
        case Call::SendByteVector: {
            std::vector<std::byte> message{std::byte{'p'}, std::byte{'i'}, std::byte{'n'}, std::byte{'g'}};
            std::size_t sent = 0;
            return provider.Send("127.0.0.1", port, message.data(), message.size(), c.isUdp, sent, error);
        }
        case Call::Receive: {
            char buffer[16] = {};
            int received = -1;
            int result = provider.Receive(port, buffer, 16, c.isUdp, received, error);
            bytes.assign(buffer, static_cast<std::size_t>(received > 0 ? received : 0));
            return result;
        }
        case Call::ReceiveByteVector: {
            std::vector<std::byte> buffer(16);
            std::size_t received = 0;
            int result = provider.Receive(port, buffer.data(), buffer.size(), c.isUdp, received, error);
            bytes.assign(reinterpret_cast<const char*>(buffer.data()), received);
            return result;
        }
        case Call::SendFrom: {
            ScratchFile source("error_code_test_source.bin", ping);
            EXPECT_TRUE(source.IsOpen());
            return provider.SendFrom("127.0.0.1", port, source.Handle(), count, error);
        }
        case Call::ReceiveInto:
        case Call::ReceiveIntoCommitted: {
            ScratchFile target("error_code_test_target.bin", "");
            EXPECT_TRUE(target.IsOpen());
            TakeEach commit;
            int result = c.call == Call::ReceiveInto
                             ? provider.ReceiveInto(port, target.Handle(), 16, count, error)
                             : provider.ReceiveInto(port, target.Handle(), 16, count, commit, error);
            bytes = target.Contents();
            return result;
        }
        case Call::ReceiveEach:
        case Call::ReceiveEachCommitted: {
            char piece[16];
            Collect sink;
            TakeEach commit;
            int result = c.call == Call::ReceiveEach
                             ? provider.ReceiveEach(port, piece, 16, sink, 16, count, error)
                             : provider.ReceiveEach(port, piece, 16, sink, 16, count, commit, error);
            bytes = sink.bytes;
            return result;
        }
        case Call::ProbePort: return provider.ProbePort("127.0.0.1", port, error);
        case Call::ServeMessages: {
            char buffer[16];
            StopAfterOne handler;
            int result = provider.ServeMessages(port, buffer, 16, handler, error);
            bytes = handler.bytes;
            return result;
        }
        }
        return -1;
    }

    DrennicNetworkProvider provider;
};

TEST_P(ProviderErrorCode, IsTheFirstFailingStepsNumberAndClearedOnSuccess) {
    const ErrorCodeCase& c = GetParam();
    int result = c.result;
    int number = c.number;
    std::vector<std::string> lines = c.lines;
    if (c.situation == Situation::Reset && RunningUnderWine()) {
        // Wine's recv gives 0 for a connection that the peer reset: a
        // receive takes it for an empty message, a whole send for the
        // peer's end.
        result = IsServerCall(c.call) ? Disconnected : SendSucceeded;
        number = 0;
        lines.clear();
    }

    int port = 0;
    RawSocket holder;
    RawSocket queued;
    std::future<void> peer;
    provider.SetTimeLimit(10000);
    switch (c.situation) {
    case Situation::Refused: holder = BindWithoutListening(port); break;
    case Situation::ConnectNotAnswered:
        holder = ListenWithFullQueue(port, queued);
        provider.SetTimeLimit(300);
        break;
    case Situation::HeldPort: holder = c.isUdp ? BindOnLoopback(SOCK_DGRAM, port) : ListenOnLoopback(port); break;
    case Situation::NoClient:
        port = FreePort(c.isUdp ? SOCK_DGRAM : SOCK_STREAM);
        provider.SetTimeLimit(300);
        break;
    case Situation::Reset:
    case Situation::Success:
        if (IsServerCall(c.call)) {
            port = FreePort(c.isUdp ? SOCK_DGRAM : SOCK_STREAM);
            break;
        }
        holder = ListenOnLoopback(port);
        if (c.call != Call::ProbePort) {
            // The peer takes the message to its end; or takes its first
            // byte, so that the send is under way, and resets.
            bool resets = c.situation == Situation::Reset;
            peer = std::async(std::launch::async, [&holder, resets] {
                RawSocket accepted = AcceptOne(holder);
                LimitReceiveWait(accepted.Get());
                if (!resets) {
                    ReceiveUntilClosed(accepted.Get());
                    return;
                }
                char first = 0;
                recv(accepted.Get(), &first, 1, 0);
                CloseWithReset(accepted);
            });
        }
        break;
    }
    ASSERT_GT(port, 0);
    PeerOnceWaiting client(port, c.situation == Situation::Reset);
    bool peerComes = c.situation == Situation::Reset || c.situation == Situation::Success;
    if (IsServerCall(c.call) && peerComes) {
        provider.SetObserver(&client);
    }

    std::error_code error = Stale();
    StreamCount count;
    count.socketError = -1;
    std::string bytes;
    OutputCapture output;
    EXPECT_EQ(RunCall(c, port, error, count, bytes), result);
    std::string expectedOutput;
    for (const std::string& line : lines) {
        expectedOutput += line;
    }
    EXPECT_EQ(output.Text(), expectedOutput);
    if (number == 0) {
        EXPECT_FALSE(error) << error.message();
    } else {
        EXPECT_EQ(error.value(), number) << error.message();
        EXPECT_EQ(&error.category(), &WinsockErrorCategory());
    }
    if (IsStreamed(c.call)) {
        EXPECT_EQ(count.socketError, number);
    }
    if (IsServerCall(c.call) && result == ReceiveSucceeded) {
        EXPECT_EQ(bytes, "ping");
    }
    if (peer.valid()) {
        EXPECT_EQ(peer.wait_for(10s), std::future_status::ready);
    }
}

std::string Line(int code, const char* label) {
    return ReportLine(code, label);
}

const std::vector<std::string> none;
const std::vector<std::string> refused = {Line(10061, "TCPSocket::Connect")};
const std::vector<std::string> notAnswered = {Line(10060, "TCPSocket::Connect")};
const std::vector<std::string> sendReset = {Line(10054, "TCPSocket::Send")};
// The listen fails after the bind, on the socket that was never bound: two
// lines, and the bind's number.
const std::vector<std::string> listenerOnHeldPort = {Line(10048, "TCPSocket::BindSocket"),
                                                     Line(10022, "TCPListener::Listen")};
const std::vector<std::string> listenerWithoutClient = {Line(10060, "TCPListener::Listen")};
const std::vector<std::string> receiveReset = {Line(10054, "TCPSocket::Receive")};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderErrorCode,
    ::testing::Values(
        ErrorCodeCase{"SendRefused", Call::Send, false, Situation::Refused, ConnectFailed, 10061, refused},
        ErrorCodeCase{"SendNotAnswered", Call::Send, false, Situation::ConnectNotAnswered, ConnectFailed, 10060,
                      notAnswered},
        ErrorCodeCase{"SendReset", Call::Send, false, Situation::Reset, SendFailed, 10054, sendReset},
        ErrorCodeCase{"SendSucceeds", Call::Send, false, Situation::Success, SendSucceeded, 0, none},
        ErrorCodeCase{"SendStringViewRefused", Call::SendStringView, false, Situation::Refused, ConnectFailed, 10061,
                      refused},
        ErrorCodeCase{"SendStringViewSucceeds", Call::SendStringView, false, Situation::Success, SendSucceeded, 0,
                      none},
        ErrorCodeCase{"SendByteVectorSucceeds", Call::SendByteVector, false, Situation::Success, SendSucceeded, 0,
                      none},
        ErrorCodeCase{"ReceiveOnHeldPort", Call::Receive, false, Situation::HeldPort, ReceiveFailed, 10048,
                      listenerOnHeldPort},
        ErrorCodeCase{"ReceiveWithoutClient", Call::Receive, false, Situation::NoClient, ReceiveFailed, 10060,
                      listenerWithoutClient},
        ErrorCodeCase{"ReceiveReset", Call::Receive, false, Situation::Reset, ReceiveFailed, 10054, receiveReset},
        ErrorCodeCase{"ReceiveSucceeds", Call::Receive, false, Situation::Success, ReceiveSucceeded, 0, none},
        ErrorCodeCase{"UdpReceiveOnHeldPort",
                      Call::Receive,
                      true,
                      Situation::HeldPort,
                      BindFailed,
                      10048,
                      {Line(10048, "UDPSocket::BindSocket")}},
        // A failed UDP receive prints no line, and still has its number.
        ErrorCodeCase{"UdpReceiveWithoutDatagram", Call::Receive, true, Situation::NoClient, ReceiveFailed, 10060,
                      none},
        ErrorCodeCase{"UdpReceiveSucceeds", Call::Receive, true, Situation::Success, ReceiveSucceeded, 0, none},
        ErrorCodeCase{"ReceiveByteVectorOnHeldPort", Call::ReceiveByteVector, false, Situation::HeldPort, ReceiveFailed,
                      10048, listenerOnHeldPort},
        ErrorCodeCase{"UdpReceiveByteVectorSucceeds", Call::ReceiveByteVector, true, Situation::Success,
                      ReceiveSucceeded, 0, none},
        ErrorCodeCase{"SendFromRefused", Call::SendFrom, false, Situation::Refused, ConnectFailed, 10061, refused},
        ErrorCodeCase{"SendFromNotAnswered", Call::SendFrom, false, Situation::ConnectNotAnswered, ConnectFailed, 10060,
                      notAnswered},
        ErrorCodeCase{"SendFromReset", Call::SendFrom, false, Situation::Reset, SendFailed, 10054, sendReset},
        ErrorCodeCase{"SendFromSucceeds", Call::SendFrom, false, Situation::Success, SendSucceeded, 0, none},
        ErrorCodeCase{"ReceiveIntoOnHeldPort", Call::ReceiveInto, false, Situation::HeldPort, ReceiveFailed, 10048,
                      listenerOnHeldPort},
        ErrorCodeCase{"ReceiveIntoWithoutClient", Call::ReceiveInto, false, Situation::NoClient, ReceiveFailed, 10060,
                      listenerWithoutClient},
        ErrorCodeCase{"ReceiveIntoReset", Call::ReceiveInto, false, Situation::Reset, ReceiveFailed, 10054,
                      receiveReset},
        ErrorCodeCase{"ReceiveIntoSucceeds", Call::ReceiveInto, false, Situation::Success, ReceiveSucceeded, 0, none},
        ErrorCodeCase{"CommittedReceiveIntoOnHeldPort", Call::ReceiveIntoCommitted, false, Situation::HeldPort,
                      ReceiveFailed, 10048, listenerOnHeldPort},
        ErrorCodeCase{"CommittedReceiveIntoReset", Call::ReceiveIntoCommitted, false, Situation::Reset, ReceiveFailed,
                      10054, receiveReset},
        ErrorCodeCase{"CommittedReceiveIntoSucceeds", Call::ReceiveIntoCommitted, false, Situation::Success,
                      ReceiveSucceeded, 0, none},
        ErrorCodeCase{"ReceiveEachOnHeldPort", Call::ReceiveEach, false, Situation::HeldPort, ReceiveFailed, 10048,
                      listenerOnHeldPort},
        ErrorCodeCase{"ReceiveEachWithoutClient", Call::ReceiveEach, false, Situation::NoClient, ReceiveFailed, 10060,
                      listenerWithoutClient},
        ErrorCodeCase{"ReceiveEachReset", Call::ReceiveEach, false, Situation::Reset, ReceiveFailed, 10054,
                      receiveReset},
        ErrorCodeCase{"ReceiveEachSucceeds", Call::ReceiveEach, false, Situation::Success, ReceiveSucceeded, 0, none},
        ErrorCodeCase{"CommittedReceiveEachWithoutClient", Call::ReceiveEachCommitted, false, Situation::NoClient,
                      ReceiveFailed, 10060, listenerWithoutClient},
        ErrorCodeCase{"CommittedReceiveEachSucceeds", Call::ReceiveEachCommitted, false, Situation::Success,
                      ReceiveSucceeded, 0, none},
        ErrorCodeCase{"ProbePortRefused", Call::ProbePort, false, Situation::Refused, ConnectFailed, 10061, refused},
        ErrorCodeCase{"ProbePortNotAnswered", Call::ProbePort, false, Situation::ConnectNotAnswered, ConnectFailed,
                      10060, notAnswered},
        ErrorCodeCase{"ProbePortSucceeds", Call::ProbePort, false, Situation::Success, ConnectSucceeded, 0, none},
        ErrorCodeCase{"ServeMessagesOnHeldPort",
                      Call::ServeMessages,
                      false,
                      Situation::HeldPort,
                      ReceiveFailed,
                      10048,
                      {Line(10048, "TCPServer::BindSocket")}},
        ErrorCodeCase{"ServeMessagesWithoutClient",
                      Call::ServeMessages,
                      false,
                      Situation::NoClient,
                      ReceiveFailed,
                      10060,
                      {Line(10060, "TCPServer::Accept")}},
        ErrorCodeCase{"ServeMessagesSucceeds", Call::ServeMessages, false, Situation::Success, ReceiveSucceeded, 0,
                      none}),
    [](const ::testing::TestParamInfo<ErrorCodeCase>& info) { return info.param.name; });

// --- What the number means ---------------------------------------------------

struct SendFailureCase {
    const char* name;
    const char* address;
    bool isUdp;
    int result;
    int number;
    // What the number means portably; the layer's own number where there is
    // no portable counterpart.
    std::error_condition condition;
};

class ProviderSendErrorCode : public ::testing::TestWithParam<SendFailureCase> {};

TEST_P(ProviderSendErrorCode, IsTheReportedNumber) {
    const SendFailureCase& c = GetParam();
    int refusedPort = 0;
    RawSocket holder = BindWithoutListening(refusedPort);
    ASSERT_TRUE(holder.IsValid());

    const char data[] = "ping";
    int sent = -1;
    std::error_code error = Stale();
    OutputCapture output;
    EXPECT_EQ(networkProvider.Send(c.address, refusedPort, data, 4, c.isUdp, sent, error), c.result);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(error.value(), c.number);
    EXPECT_EQ(&error.category(), &WinsockErrorCategory());
    EXPECT_EQ(error, c.condition);
    EXPECT_NE(output.Text().find("Winsock Error: " + std::to_string(c.number) + " from "), std::string::npos)
        << output.Text();
}

// A name that fails without a name server: brackets are a URL's way of
// writing an IPv6 literal, and no host is called so.
INSTANTIATE_TEST_SUITE_P(Cases, ProviderSendErrorCode,
                         ::testing::Values(SendFailureCase{"RefusedConnect", "127.0.0.1", false, ConnectFailed, 10061,
                                                           std::errc::connection_refused},
                                           SendFailureCase{"NameNotResolved", "[::1]", false, ConnectFailed, 11001,
                                                           std::error_condition(11001, WinsockErrorCategory())}),
                         [](const ::testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

// A failed TCP send is followed by the provider's Disconnect, which fails on
// the closed socket and reports too: the number given back is the send's,
// the first failing step's, not the Disconnect's 10038.
TEST(ProviderSendErrorCode, IsTheSendsNotTheDisconnectsThatFollows) {
    DrennicNetworkProvider provider;
    provider.Initialize();
    provider.SetWholeMessage(false);
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());

    const char data[] = "ping";
    int sent = -1;
    std::error_code error = Stale();
    OutputCapture output;
    EXPECT_EQ(provider.Send("127.0.0.1", port, data, -1, false, sent, error), SendFailed);
    EXPECT_EQ(output.Text(), "Winsock Error: 10022 from TCPSocket::Send\n"
                             "Winsock Error: 10038 from TCPSocket::Disconnect\n");
    EXPECT_EQ(error, MakeWinsockErrorCode(10022));
    EXPECT_EQ(error, std::errc::invalid_argument);
}

// --- Byte views longer than one call takes ------------------------------------

struct LongViewCase {
    const char* name;
    bool isUdp;
    bool isSend;
    int result;
    std::string output;
};

class ProviderLongByteView : public ::testing::TestWithParam<LongViewCase> {};

// Refused before any socket is made: a held port would fail a bind, a
// listener a connect's reach, and neither is touched. The bytes are never
// read, so a few stand for the length.
TEST_P(ProviderLongByteView, IsRefusedWithInvalidArgumentBeforeAnyTraffic) {
    const LongViewCase& c = GetParam();
    constexpr std::size_t beyondOneCall = static_cast<std::size_t>(2147483647) + 1;
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    std::vector<std::byte> bytes(16);
    std::size_t moved = 1;
    std::error_code error = Stale();
    OutputCapture output;
    int result = c.isSend ? networkProvider.Send("127.0.0.1", port, bytes.data(), beyondOneCall, c.isUdp, moved, error)
                          : networkProvider.Receive(port, bytes.data(), beyondOneCall, c.isUdp, moved, error);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output.Text(), c.output);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(error, MakeWinsockErrorCode(10022));
    // Nothing connected to the listener.
    EXPECT_EQ(WaitForSocket(listener.Get(), SocketWait::Readable, 1), SOCKET_ERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderLongByteView,
    ::testing::Values(LongViewCase{"TcpSend", false, true, SendFailed, ReportLine(10022, "TCPSocket::Send")},
                      LongViewCase{"UdpSend", true, true, SendFailed, ReportLine(10022, "UDPSocket::Send")},
                      LongViewCase{"TcpReceive", false, false, ReceiveFailed, ReportLine(10022, "TCPSocket::Receive")},
                      LongViewCase{"UdpReceive", true, false, ReceiveFailed, ""}),
    [](const ::testing::TestParamInfo<LongViewCase>& info) { return info.param.name; });

TEST(ReportHandler, HearsTheNumberAndTheLabelWithTheLine) {
    std::vector<drennic::ReportedError> reports;
    NetworkCore::GetInstance()->SetReportHandler(
        [&reports](const drennic::ReportedError& report) { reports.push_back(report); });
    int refusedPort = 0;
    RawSocket holder = BindWithoutListening(refusedPort);
    ASSERT_TRUE(holder.IsValid());
    int sent = 0;
    std::error_code error;
    networkProvider.Send("127.0.0.1", refusedPort, "ping", 4, false, sent, error);
    NetworkCore::GetInstance()->SetReportStream(std::cout);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 10061);
    EXPECT_EQ(reports[0].label, "TCPSocket::Connect");
    EXPECT_EQ(reports[0].line, "Winsock Error: 10061 from TCPSocket::Connect\n");
}

} // namespace
