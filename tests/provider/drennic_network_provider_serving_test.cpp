// The provider as a server that keeps listening (ServeMessages): each
// client's message goes to the handler in the order the clients came, a
// failed one among them, until the handler says stop; and its port check
// (ProbePort), which connects and sends nothing.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The report lines of every thread, in the order written.
class ReportCollector {
public:
    ReportCollector() {
        NetworkCore::GetInstance()->SetReportFunction([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines += line;
        });
    }
    ~ReportCollector() { NetworkCore::GetInstance()->SetReportStream(std::cout); }

    std::string Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::string lines;
};

// A provider of the test's own, started as a program starts the global one:
// its destructor's clean-up then ends its own start-up alone.
struct StartedProvider {
    StartedProvider() { provider.Initialize(); }
    DrennicNetworkProvider provider;
};

struct Handled {
    int result;
    std::string bytes;
};

// Keeps what it is handed, and stops after `wanted` clients.
class RecordingHandler : public MessageHandler {
public:
    explicit RecordingHandler(std::size_t wanted) : wanted(wanted) {}

    bool Handle(int result, const char* data, int received) override {
        handled.push_back({result, std::string(data, static_cast<std::size_t>(received))});
        return handled.size() < wanted;
    }

    std::size_t wanted;
    std::vector<Handled> handled;
};

// Connects, sends `message` and ends its side; what the server did then:
// "" for an orderly end (it took the message), or the receive's error.
std::string SendAndAwaitEnd(int port, const std::string& message) {
    RawSocket client = ConnectWithRetry(port);
    if (!client.IsValid()) {
        return "no connection";
    }
    send(client.Get(), message.data(), static_cast<int>(message.size()), 0);
    shutdown(client.Get(), SD_SEND);
    LimitReceiveWait(client.Get());
    char byte = 0;
    int taken = recv(client.Get(), &byte, 1, 0);
    return taken == 0 ? "" : taken > 0 ? "bytes" : std::to_string(WSAGetLastError());
}

TEST(ProviderServeMessages, HandsEachClientsMessageInTurnAndGoesOnAfterAFailedOne) {
    StartedProvider started;
    DrennicNetworkProvider& provider = started.provider;
    provider.SetWholeMessage(true);
    provider.SetTimeLimit(10000);
    ReportCollector reports;
    int port = FreePort(SOCK_STREAM);
    // One thread connects them in turn, so the queue holds them in that order.
    auto clients = std::async(std::launch::async, [port] {
        std::vector<std::string> ends;
        for (const std::string& message : {std::string("first"), std::string(32, 'x'), std::string("third")}) {
            ends.push_back(SendAndAwaitEnd(port, message));
        }
        return ends;
    });
    char buffer[16];
    RecordingHandler handler(3);
    EXPECT_EQ(provider.ServeMessages(port, buffer, static_cast<int>(sizeof(buffer)), handler), ReceiveSucceeded);
    ASSERT_EQ(clients.wait_for(20s), std::future_status::ready);
    std::vector<std::string> ends = clients.get();

    ASSERT_EQ(handler.handled.size(), 3u);
    EXPECT_EQ(handler.handled[0].result, ReceiveSucceeded);
    EXPECT_EQ(handler.handled[0].bytes, "first");
    // Longer than the buffer: failed, its sender reset.
    EXPECT_EQ(handler.handled[1].result, ReceiveFailed);
    EXPECT_EQ(handler.handled[2].result, ReceiveSucceeded);
    EXPECT_EQ(handler.handled[2].bytes, "third");
    EXPECT_EQ(ends[0], "");
    // Wine's recv on a reset connection may return 0, as for an orderly end.
    EXPECT_TRUE(ends[1] == "10054" || (RunningUnderWine() && ends[1].empty())) << ends[1];
    EXPECT_EQ(ends[2], "");
    EXPECT_EQ(reports.Lines(), ReportLine(10040, "TCPSocket::Receive"));
}

TEST(ProviderServeMessages, EndsWhenNoNewClientComesWithinTheTimeLimit) {
    StartedProvider started;
    DrennicNetworkProvider& provider = started.provider;
    provider.SetTimeLimit(200);
    ReportCollector reports;
    char buffer[16];
    RecordingHandler handler(100);
    EXPECT_EQ(provider.ServeMessages(FreePort(SOCK_STREAM), buffer, static_cast<int>(sizeof(buffer)), handler),
              ReceiveFailed);
    EXPECT_TRUE(handler.handled.empty());
    EXPECT_EQ(reports.Lines(), ReportLine(10060, "TCPServer::Accept"));
}

TEST(ProviderProbePort, ConnectsAndClosesWithoutSendingOrReportsTheRefusal) {
    StartedProvider started;
    DrennicNetworkProvider& provider = started.provider;
    int open = 0;
    RawSocket listener = ListenOnLoopback(open);
    ASSERT_TRUE(listener.IsValid());
    {
        OutputCapture output;
        EXPECT_EQ(provider.ProbePort("127.0.0.1", open), ConnectSucceeded);
        EXPECT_EQ(output.Text(), "");
    }
    RawSocket probe = AcceptOne(listener);
    LimitReceiveWait(probe.Get());
    EXPECT_EQ(ReceiveUntilClosed(probe.Get()), "");

    int closed = 0;
    RawSocket holder = BindWithoutListening(closed);
    OutputCapture output;
    EXPECT_EQ(provider.ProbePort("127.0.0.1", closed), ConnectFailed);
    EXPECT_EQ(output.Text(), ReportLine(10061, "TCPSocket::Connect"));
}

TEST(ProviderLocalAddress, IsCheckedAgainstTheFamilyAndAnEmptyOneMeansAll) {
    StartedProvider started;
    DrennicNetworkProvider& provider = started.provider;
    provider.SetAddressFamily(AddressFamily::IPv4);
    {
        OutputCapture output;
        EXPECT_FALSE(provider.SetLocalAddress("::1"));
        EXPECT_EQ(output.Text(), ReportLine(10047, "DrennicNetworkProvider::SetLocalAddress"));
    }
    EXPECT_TRUE(provider.SetLocalAddress("127.0.0.1"));
    EXPECT_TRUE(provider.SetLocalAddress(""));
    EXPECT_TRUE(provider.SetLocalAddress(nullptr));
}

} // namespace
