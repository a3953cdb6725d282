// The provider's transfers give the failing step's Winsock number as a
// std::error_code of the layer's category, the same number as the report
// line, and clear it on success; a report handler hears the number and the
// label with the line.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/winsock_errors.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A code that a failure can never leave as it was.
std::error_code Stale() {
    return std::make_error_code(std::errc::io_error);
}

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
    // The Disconnect after a send comes with one send call (the whole
    // message's send ends its side itself).
    networkProvider.SetWholeMessage(false);
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());

    const char data[] = "ping";
    int sent = -1;
    std::error_code error = Stale();
    OutputCapture output;
    EXPECT_EQ(networkProvider.Send("127.0.0.1", port, data, -1, false, sent, error), SendFailed);
    EXPECT_EQ(output.Text(), "Winsock Error: 10022 from TCPSocket::Send\n"
                             "Winsock Error: 10038 from TCPSocket::Disconnect\n");
    EXPECT_EQ(error, MakeWinsockErrorCode(10022));
    EXPECT_EQ(error, std::errc::invalid_argument);
    networkProvider.SetWholeMessage(true);
}

TEST(ProviderReceiveErrorCode, HeldDatagramPortIsAddressInUse) {
    int port = 0;
    RawSocket holder = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(holder.IsValid());

    std::vector<char> buffer(16, '\0');
    int received = -1;
    std::error_code error = Stale();
    OutputCapture output;
    EXPECT_EQ(networkProvider.Receive(port, buffer.data(), 16, true, received, error), BindFailed);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(error, MakeWinsockErrorCode(10048));
    EXPECT_EQ(error, std::errc::address_in_use);
    EXPECT_EQ(output.Text(), "Winsock Error: 10048 from UDPSocket::BindSocket\n");
}

TEST(ProviderErrorCode, IsClearedOnSuccess) {
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    char buffer[16] = {};
    int received = -1;
    std::error_code receiveError = Stale();
    std::future<int> receive = std::async(
        std::launch::async, [&] { return networkProvider.Receive(port, buffer, 16, true, received, receiveError); });
    int sent = -1;
    std::error_code sendError = Stale();
    ASSERT_TRUE(SendUntilTaken(receive, [&] {
        return networkProvider.Send("127.0.0.1", port, "ping", 4, true, sent, sendError) == SendSucceeded;
    }));
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(receive.get(), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(received, 4);
    EXPECT_EQ(sent, 4);
    EXPECT_FALSE(sendError);
    EXPECT_FALSE(receiveError);
}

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
