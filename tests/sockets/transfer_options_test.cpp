// One TransferOptions value handed to a socket or a server at once: each
// setting takes effect as its own setter's would, and a local address that
// does not fit fails with the object's own report.

#include "drennic_network/sockets/transfer_options.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/tcp_server.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class WaitHeard : public TransferObserver {
public:
    void Waiting(int, bool) override { ++waits; }
    void HeardFrom(const char* address, int, bool) override { peers.emplace_back(address); }

    int waits = 0;
    std::vector<std::string> peers;
};

TEST(TransferOptions, ALocalAddressOfTheOtherFamilyFailsWithEachObjectsOwnReport) {
    struct Case {
        const char* name;
        std::function<bool(const TransferOptions&, int&)> set;
        std::string report;
    };
    const Case cases[] = {
        {"TCPSocket",
         [](const TransferOptions& options, int& failure) {
             TCPSocket socket(0, options.family);
             bool set = socket.SetOptions(options);
             failure = socket.FirstFailure();
             return set;
         },
         ReportLine(10047, "TCPSocket::SetLocalAddress")},
        {"UDPSocket",
         [](const TransferOptions& options, int& failure) {
             UDPSocket socket(0, options.family);
             bool set = socket.SetOptions(options);
             failure = socket.FirstFailure();
             return set;
         },
         ReportLine(10047, "UDPSocket::SetLocalAddress")},
        {"TCPServer",
         [](const TransferOptions& options, int& failure) {
             TCPServer server(0, options.family);
             bool set = server.SetOptions(options);
             failure = server.FirstFailure();
             return set;
         },
         ReportLine(10047, "TCPServer::SetLocalAddress")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOptions options;
        options.localAddress = "::1";
        int failure = -1;
        OutputCapture output;
        EXPECT_FALSE(c.set(options, failure));
        EXPECT_EQ(failure, 10047);
        EXPECT_EQ(output.Text(), c.report);

        // Without a local address nothing can fail.
        output.Clear();
        options.localAddress.clear();
        EXPECT_TRUE(c.set(options, failure));
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(output.Text(), "");
    }
}

// A server given all its settings in one value: it listens on the local
// address alone, tells the observer, gives whole messages, and its wait for
// a client runs out at the limit.
TEST(TransferOptions, AServerTakesEverySettingFromOneValue) {
    WaitHeard observer;
    TransferOptions options;
    options.timeLimit = 10000;
    options.wholeMessage = true;
    options.localAddress = "127.0.0.1";
    options.observer = &observer;
    TCPServer server(0, options.family);
    OutputCapture output;
    ASSERT_TRUE(server.SetOptions(options));
    ASSERT_TRUE(server.Listen());
    int port = server.ListeningPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(observer.waits, 1);

    // Larger than one receive call takes, so only a whole receive gets it all.
    const std::string message(300000, 'w');
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    ASSERT_EQ(send(client.Get(), message.data(), static_cast<int>(message.size()), 0),
              static_cast<int>(message.size()));
    ASSERT_EQ(shutdown(client.Get(), SD_SEND), 0);
    LimitReceiveWait(client.Get());
    TCPConnection connection = server.Accept();
    ASSERT_TRUE(connection.IsConnected());
    EXPECT_EQ(observer.peers, std::vector<std::string>{"127.0.0.1"});
    std::vector<char> buffer(400000);
    int received = 0;
    EXPECT_EQ(connection.Receive(Buffer(buffer.data(), static_cast<int>(buffer.size())), received), ReceiveSucceeded);
    EXPECT_EQ(received, static_cast<int>(message.size()));
    EXPECT_EQ(output.Text(), "");

    options.timeLimit = 200;
    options.localAddress.clear();
    ASSERT_TRUE(server.SetOptions(options));
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.Accept().IsConnected());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(server.FirstFailure(), 10060);
    EXPECT_EQ(output.Text(), ReportLine(10060, "TCPServer::Accept"));
}

} // namespace
