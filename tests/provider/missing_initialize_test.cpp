// A program that forgot Initialize, or transfers after its last Shutdown:
// every socket call of the layer fails with WSANOTINITIALISED (10093), the
// first report the same on every build, and the provider works again once
// started. This
// program has no start-up of its own (no test environment), so the first
// cases meet the library as a fresh program does.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Unstarted, every call fails before a packet is sent, so no one is there.
const int unreachedPort = 1;

// What a call prints and returns with no start-up in force. Winsock refuses
// every call so, the resolver's too, and so does the Linux layer; Wine 8
// refuses the socket's creation alike, then checks the handle first
// (WSAENOTSOCK, 10038) and resolves names without a start-up.
struct UnstartedCase {
    const char* name;
    std::function<int()> run;
    int expectedResult;
    std::vector<const char*> labels;
    // Under Wine: the result, and the labels after the first, with 10038.
    int wineResult;
    std::vector<const char*> wineHandleLabels;
};

std::string ExpectedOutput(const UnstartedCase& unstarted) {
    std::string text;
    if (!RunningUnderWine()) {
        for (const char* label : unstarted.labels) {
            text += ReportLine(10093, label);
        }
        return text;
    }
    if (unstarted.wineHandleLabels.empty()) {
        return text;
    }
    text += ReportLine(10093, unstarted.labels.front());
    for (const char* label : unstarted.wineHandleLabels) {
        text += ReportLine(10038, label);
    }
    return text;
}

const std::vector<UnstartedCase>& UnstartedCases() {
    static char message[4] = {20, 0, 0, 0};
    static char buffer[1024];
    static const std::vector<UnstartedCase> cases = {
        {"TCP send",
         [] { return networkProvider.Send("127.0.0.1", unreachedPort, message, 4, false); },
         ConnectFailed,
         {"TCPSocket::CreateSocket", "TCPSocket::Connect - GetAddrResult"},
         ConnectFailed,
         {"TCPSocket::Connect"}},
        {"UDP send",
         [] { return networkProvider.Send("127.0.0.1", unreachedPort, message, 4, true); },
         SendFailed,
         {"UDPSocket::CreateSocket", "UDPSocket::Send"},
         SendFailed,
         {"UDPSocket::Send"}},
        {"TCP receive",
         [] { return networkProvider.Receive(0, buffer, sizeof buffer, false); },
         ReceiveFailed,
         {"TCPSocket::CreateSocket", "TCPSocket::BindSocket", "TCPListener::Listen"},
         ReceiveFailed,
         {"TCPSocket::BindSocket", "TCPListener::Listen"}},
        {"UDP receive",
         [] { return networkProvider.Receive(0, buffer, sizeof buffer, true); },
         BindFailed,
         {"UDPSocket::CreateSocket", "UDPSocket::BindSocket"},
         BindFailed,
         {"UDPSocket::BindSocket"}},
        {"name resolution",
         [] {
             char address[16];
             return networkProvider.ResolveIPv4Address("localhost", address, sizeof address) ? 1 : 0;
         },
         0,
         {"UDPSocket::ResolveAddress"},
         1,
         {}},
    };
    return cases;
}

void ExpectEveryCallUnstarted(const char* when) {
    ASSERT_EQ(StartupDepth(), 0) << when << ": no start-up may be in force";
    for (const UnstartedCase& unstarted : UnstartedCases()) {
        OutputCapture output;
        int result = unstarted.run();
        EXPECT_EQ(result, RunningUnderWine() ? unstarted.wineResult : unstarted.expectedResult)
            << when << ", " << unstarted.name;
        EXPECT_EQ(output.Text(), ExpectedOutput(unstarted)) << when << ", " << unstarted.name;
    }
}

// The cases run in this order: the first meets a library that nothing has
// started yet.
TEST(MissingInitialize, EveryTransferFailsWithNotInitialisedBeforeInitialize) {
    ExpectEveryCallUnstarted("before Initialize");
}

TEST(MissingInitialize, InitializeStartsTheCallsAndTheLastShutdownEndsThem) {
    networkProvider.Initialize();
    char message[4] = {20, 0, 0, 0};
    {
        // Closed before the last Shutdown, which would close it.
        int refusedPort = 0;
        RawSocket refuser = BindWithoutListening(refusedPort);
        ASSERT_GT(refusedPort, 0);
        OutputCapture output;
        EXPECT_EQ(networkProvider.Send("127.0.0.1", refusedPort, message, 4, false), ConnectFailed);
        EXPECT_EQ(output.Text(), ReportLine(10061, "TCPSocket::Connect")) << "started, the send reaches the port";
    }
    networkProvider.Shutdown();
    ExpectEveryCallUnstarted("after the last Shutdown");
}

} // namespace
