// The socket classes with an address family other than the default IPv4, on
// real loopback sockets: IPv6 transfers over ::1, a server for either family
// that takes clients to 127.0.0.1 and to ::1, an IPv4 server that a client
// to ::1 cannot reach, the resolver's IPv6 text, and the resolver's failures,
// each with the same report line on every build.

#include "drennic_network/sockets/tcp_listener.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Opens the protected socket handle to the test, which needs it to learn which port the system
// chose and to see when the socket has begun to listen.
class ProbedListener : public TCPListener {
public:
    using TCPListener::TCPListener;
    SOCKET Handle() const { return socketHandle; }
};

// Gives SCOPED_TRACE a readable name, so that a failure inside a loop of cases says which case it
// was.
const char* FamilyName(AddressFamily family) {
    switch (family) {
    case AddressFamily::IPv4: return "IPv4";
    case AddressFamily::IPv6: return "IPv6";
    case AddressFamily::Either: return "Either";
    }
    return "?";
}

// What a listener of `listenerFamily` on a port of its own received from a
// TCPSocket of `clientFamily` sending `message` to `host`, and what each side
// printed; the listener gives up after two seconds.
struct TcpOutcome {
    // The results start at -1 and keep it when their step is not reached: sendResult stays -1 if
    // the connect failed, receiveResult if no client was accepted.
    int connectResult = -1;
    int sendResult = -1;
    bool listened = false;
    int receiveResult = -1;
    // Filled by the byte count that Receive reports, and left empty when nobody connected.
    std::string received;
    std::string printed;
};

// Runs both sides of one transfer. Listen blocks, so it goes to a second thread while this one
// plays the client; the accepted connection is then read here, after that thread has ended.
// Failures of the transfer are returned in the outcome instead of being asserted, because one
// caller expects the connection to be refused.
TcpOutcome TransferOverTcp(AddressFamily listenerFamily, AddressFamily clientFamily, const char* host) {
    TcpOutcome outcome;
    // Port 0 lets the system pick a free port, and LocalPort then reads the number that the client
    // must connect to.
    ProbedListener listener(0, listenerFamily);
    // Without a limit, a client that is refused would leave Listen waiting, and the get() below
    // would never return.
    listener.SetTimeLimit(2000);
    int port = LocalPort(listener.Handle());
    EXPECT_GT(port, 0);
    // Copied before the thread starts, so that the polling loop works on its own handle and does
    // not touch the listener object while Listen runs on it.
    SOCKET listening = listener.Handle();
    // The listener's thread waits silently unless no client comes.
    auto listened = std::async(std::launch::async, [&listener] { return listener.Listen(); });
    // A connect that arrives before the socket listens is refused, which would look like a family
    // mismatch. The wait is bounded: if the socket never listens, the client goes ahead and its
    // result shows the failure.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!IsListening(listening) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    {
        // The capture covers the client's steps only. Its scope closes before the listener's
        // result is collected, so a refused client leaves just its own report in `printed`,
        // without the time-out that the listener reaches later.
        OutputCapture output;
        TCPSocket client(port, clientFamily);
        outcome.connectResult = client.Connect(host, port);
        if (outcome.connectResult == ConnectSucceeded) {
            // Eleven characters are sent, without the terminating zero; the receiver rebuilds the
            // text from the length it gets.
            char message[] = "over either";
            outcome.sendResult = client.Send(Buffer(message, 11));
            client.Disconnect();
        }
        outcome.printed = output.Text();
    }
    // Waits for the listening thread to end. This has to come before Receive, which needs the
    // accepted connection and must not share the listener with a running Listen.
    outcome.listened = listened.get();
    if (outcome.listened) {
        char buffer[64] = {};
        int received = 0;
        outcome.receiveResult = listener.Receive(Buffer(buffer, sizeof buffer), received);
        outcome.received.assign(buffer, static_cast<std::size_t>(received));
    }
    return outcome;
}

// One pairing of server and client family; `host` is the literal address that decides which
// protocol the connection uses.
struct TcpCase {
    const char* name;
    AddressFamily listenerFamily;
    AddressFamily clientFamily;
    const char* host;
};

// GoogleTest finds this overload by the argument's type and prints the case's name; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const TcpCase& c, std::ostream* os) {
    *os << c.name;
}

class TcpBetweenFamilies : public ::testing::TestWithParam<TcpCase> {};

// The printed text is compared first, since a report there explains why a later step failed. The
// check of `listened` is an ASSERT because the two received fields mean nothing if no client was
// accepted.
TEST_P(TcpBetweenFamilies, TheListenerTakesTheClientsMessage) {
    const TcpCase& c = GetParam();
    TcpOutcome outcome = TransferOverTcp(c.listenerFamily, c.clientFamily, c.host);
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(outcome.connectResult, ConnectSucceeded);
    EXPECT_EQ(outcome.sendResult, SendSucceeded);
    ASSERT_TRUE(outcome.listened);
    EXPECT_EQ(outcome.receiveResult, ReceiveSucceeded);
    EXPECT_EQ(outcome.received, "over either");
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpBetweenFamilies,
    ::testing::Values(TcpCase{"IPv6OverLoopback", AddressFamily::IPv6, AddressFamily::IPv6, "::1"},
                      // One listening socket for clients of both families.
                      TcpCase{"EitherServerIPv4Client", AddressFamily::Either, AddressFamily::IPv4, "127.0.0.1"},
                      TcpCase{"EitherServerIPv6Client", AddressFamily::Either, AddressFamily::IPv6, "::1"},
                      TcpCase{"EitherBothSidesIPv4Literal", AddressFamily::Either, AddressFamily::Either, "127.0.0.1"},
                      TcpCase{"EitherBothSidesIPv6Literal", AddressFamily::Either, AddressFamily::Either, "::1"},
                      TcpCase{"IPv4ServerIPv4Client", AddressFamily::IPv4, AddressFamily::Either, "127.0.0.1"}),
    [](const ::testing::TestParamInfo<TcpCase>& info) { return info.param.name; });

// A server for one family is not there for a client of the other.
TEST(TcpBetweenFamilies, AClientOfTheOtherFamilyIsRefused) {
    // The client is opened for either family in both cases, so it can address both literals and
    // the mismatch lies with the server alone. Each case lasts as long as the listener's
    // two-second limit, because no client ever reaches it.
    struct {
        AddressFamily listenerFamily;
        const char* host;
    } cases[] = {{AddressFamily::IPv4, "::1"}, {AddressFamily::IPv6, "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FamilyName(c.listenerFamily));
        TcpOutcome outcome = TransferOverTcp(c.listenerFamily, AddressFamily::Either, c.host);
        EXPECT_EQ(outcome.connectResult, ConnectFailed);
        EXPECT_FALSE(outcome.listened);
        // The listener's time-out came after the capture ended.
        EXPECT_EQ(outcome.printed, ReportLine(WSAECONNREFUSED, "TCPSocket::Connect"));
    }
}

// One thread is enough here: once the receiver is bound, the system queues the datagram until
// Receive asks for it.
TEST(UdpBetweenFamilies, DatagramsOverIPv6AndToAServerOfEitherFamily) {
    struct {
        AddressFamily receiverFamily;
        AddressFamily senderFamily;
        const char* host;
    } cases[] = {{AddressFamily::IPv6, AddressFamily::IPv6, "::1"},
                 {AddressFamily::Either, AddressFamily::IPv6, "::1"},
                 {AddressFamily::Either, AddressFamily::Either, "127.0.0.1"},
                 {AddressFamily::Either, AddressFamily::IPv4, "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FamilyName(c.receiverFamily)) + " receiver, " + c.host);
        // The number is needed up front, since the receiver and the sender are both constructed
        // with it.
        int port = FreePort(SOCK_DGRAM);
        ASSERT_GT(port, 0);
        UDPSocket receiver(port, c.receiverFamily);
        // Turns a datagram that never arrives into a failed check after five seconds instead of a
        // test that hangs.
        receiver.SetTimeLimit(5000);
        // Must come before the send, because a datagram to a port that nobody has bound is lost.
        // It also precedes the capture, so a bind report stays visible in the test's own output.
        ASSERT_EQ(receiver.BindSocket(), BindSucceeded);
        OutputCapture output;
        char message[] = "datagram";
        UDPSocket sender(port, c.senderFamily);
        int sent = 0;
        EXPECT_EQ(sender.Send(c.host, Buffer(message, 8), sent), SendSucceeded);
        EXPECT_EQ(sent, 8);
        char buffer[32];
        int received = 0;
        EXPECT_EQ(receiver.Receive(Buffer(buffer, sizeof buffer), received), ReceiveSucceeded);
        // The buffer is not zeroed, so the text is taken by the received count and not up to a
        // terminator.
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "datagram");
        EXPECT_EQ(output.Text(), "");
    }
}

// `input` is what the resolver is given and `text` the exact spelling it must write.
struct TextCase {
    const char* name;
    AddressFamily family;
    const char* input;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolvedText : public ::testing::TestWithParam<TextCase> {};

// The shortest form, the same on every build whatever the system would write.
TEST_P(ResolvedText, IsTheAddressesShortestForm) {
    const TextCase& c = GetParam();
    // The room that the header promises is enough for any address.
    char address[57];
    OutputCapture output;
    // An ASSERT, since `address` holds nothing readable after a failure; the captured report is
    // added to the message because it would otherwise stay hidden.
    ASSERT_TRUE(UDPSocket::ResolveAddress(c.input, address, static_cast<int>(sizeof address), c.family))
        << output.Text();
    EXPECT_EQ(std::string(address), c.text);
    EXPECT_EQ(output.Text(), "");
}

// In 2001:db8:0:0:1:0:0:0 the run of three zero groups beats the run of two, giving
// 2001:db8:0:0:1::, while two equal runs shorten the first and a single zero group is kept. The
// longest case has 39 characters of address, the percent sign and ten digits of scope: 50, or 51
// bytes with the terminator, within the 57 provided.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedText,
    ::testing::Values(TextCase{"Loopback", AddressFamily::IPv6, "::1", "::1"},
                      TextCase{"EveryGroupWritten", AddressFamily::IPv6, "0:0:0:0:0:0:0:1", "::1"},
                      TextCase{"LowerCase", AddressFamily::Either, "FD00:0:0:0:0:0:0:1", "fd00::1"},
                      TextCase{"LongestRunOfZeros", AddressFamily::IPv6, "2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::"},
                      TextCase{"FirstOfEqualRuns", AddressFamily::IPv6, "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                      TextCase{"OneZeroGroupStays", AddressFamily::IPv6, "2001:db8:0:1:1:1:1:1",
                               "2001:db8:0:1:1:1:1:1"},
                      TextCase{"LeadingZerosDropped", AddressFamily::IPv6, "fd00:0001:0020:0300::", "fd00:1:20:300::"},
                      TextCase{"Unspecified", AddressFamily::IPv6, "::", "::"},
                      TextCase{"IPv4Mapped", AddressFamily::IPv6, "::ffff:192.0.2.1", "::ffff:192.0.2.1"},
                      TextCase{"Longest", AddressFamily::IPv6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                               "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
                      TextCase{"WithAScope", AddressFamily::IPv6, "fe80::1%1", "fe80::1%1"},
                      TextCase{"LongestWithTheLongestScope", AddressFamily::IPv6,
                               "fe80:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295",
                               "fe80:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295"},
                      TextCase{"IPv4ForEither", AddressFamily::Either, "127.0.0.1", "127.0.0.1"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// "::1" needs four bytes with its terminator and gets three. The return value is the caller's only
// sign of this, as the buffer keeps its contents and no report is printed.
TEST(ResolvedText, ThatDoesNotFitIsNotWrittenAndNotReported) {
    char address[3] = {'x', 'x', 'x'};
    OutputCapture output;
    EXPECT_FALSE(UDPSocket::ResolveAddress("::1", address, 3, AddressFamily::IPv6));
    EXPECT_EQ(std::string(address, 3), "xxx");
    EXPECT_EQ(output.Text(), "");
}

// A host that must fail for the given family, tried through the resolver itself, a TCP connect
// and, where the family allows, a UDP send.
struct FailureCase {
    const char* name;
    AddressFamily family;
    const char* host;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolverFailure : public ::testing::TestWithParam<FailureCase> {};

// Host not found (11001) on every build, whatever the system's resolver says:
// Wine's would pass a raw code through for the first case, Winsock's would
// take the empty name for this computer, and Wine's the bracketed literal for
// the literal inside.
TEST_P(ResolverFailure, IsHostNotFoundWithTheStepsLabel) {
    const FailureCase& c = GetParam();
    // Room enough for any IPv6 address without a scope, so a failure here comes from the host and
    // not from the silent case of a buffer too small.
    char address[46];
    OutputCapture output;
    EXPECT_FALSE(UDPSocket::ResolveAddress(c.host, address, static_cast<int>(sizeof address), c.family));
    EXPECT_EQ(output.Text(), ReportLine(WSAHOST_NOT_FOUND, "UDPSocket::ResolveAddress"));

    // Emptied between steps, so that each comparison sees the one line of its own step; the code
    // is the same, but the label names the call that failed.
    output.Clear();
    TCPSocket client(0, c.family);
    // Port 9 is never contacted, because the host fails to resolve before any connection is tried.
    EXPECT_EQ(client.Connect(c.host, 9), ConnectFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAHOST_NOT_FOUND, "TCPSocket::Connect - GetAddrResult"));

    output.Clear();
    UDPSocket sender(9, c.family);
    char message[] = "x";
    // Ends the test after two of its three steps for the IPv4 cases, "::1" and the empty name.
    if (c.family == AddressFamily::IPv4) {
        return; // an IPv4 Send takes dotted text only, as it always has
    }
    EXPECT_EQ(sender.Send(c.host, Buffer(message, 1)), SendFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAHOST_NOT_FOUND, "UDPSocket::Send"));
}

// The malformed literals each break one rule: a second double colon, a ninth group where an
// address has eight, and a group of five hexadecimal digits where four is the limit. The first two
// cases are valid addresses of the wrong family.
INSTANTIATE_TEST_SUITE_P(Cases, ResolverFailure,
                         ::testing::Values(FailureCase{"IPv6LiteralForIPv4", AddressFamily::IPv4, "::1"},
                                           FailureCase{"IPv4LiteralForIPv6", AddressFamily::IPv6, "127.0.0.1"},
                                           FailureCase{"TwoDoubleColons", AddressFamily::Either, "::1::"},
                                           FailureCase{"NineGroups", AddressFamily::Either, "1:2:3:4:5:6:7:8:9"},
                                           FailureCase{"GroupTooLong", AddressFamily::IPv6, "fd00::12345"},
                                           FailureCase{"InBrackets", AddressFamily::Either, "[::1]"},
                                           FailureCase{"InBracketsForIPv6", AddressFamily::IPv6, "[::1]"},
                                           FailureCase{"Empty", AddressFamily::Either, ""},
                                           FailureCase{"EmptyForIPv4", AddressFamily::IPv4, ""}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
