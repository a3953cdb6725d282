// TCPServer on real loopback: it takes one client after another until it is
// closed, each into a TCPConnection with the server's settings; its wait for
// a client is bounded by the time limit; with a local address it listens
// there alone.

#include "drennic_network/sockets/tcp_server.h"

#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

// A client that sends `message` whole and ends its side; it then waits for
// the server's end.
RawSocket SendWhole(int port, const std::string& message) {
    RawSocket client = ConnectWithRetry(port);
    EXPECT_TRUE(client.IsValid());
    // In the queued test no Accept has run yet, so the whole message has to fit into the system's
    // socket buffers; a much larger one could leave this send waiting.
    EXPECT_EQ(send(client.Get(), message.data(), static_cast<int>(message.size()), 0),
              static_cast<int>(message.size()));
    // Only the sending side ends here. The receiving side stays open, so the client can still
    // watch for the server's close.
    EXPECT_EQ(shutdown(client.Get(), SD_SEND), 0);
    // Bounds the client's later read, so a server that never closes fails the test instead of
    // hanging it.
    LimitReceiveWait(client.Get());
    return client;
}

// A server that is already listening when each test body starts. The tests change its time limit
// or close it as they need.
class ListeningServer : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetTimeLimit(10000);
        server.SetWholeMessage(true);
        ASSERT_TRUE(server.Listen());
        // Port 0 leaves the choice to the system, so the real number is asked for after Listen and
        // kept, which lets a test use it even after Close.
        port = server.ListeningPort();
        ASSERT_GT(port, 0);
    }

    TCPServer server{0};
    int port = 0;
};

TEST_F(ListeningServer, TakesClientsThatWaitedAtOnceOneAfterAnotherEachWhole) {
    const std::vector<std::string> sent = {"first", std::string(200000, 'b'), "third\0with a zero"};
    // All three are connected, two of them queued, before the first is taken.
    std::vector<RawSocket> clients;
    for (const std::string& message : sent) {
        clients.push_back(SendWhole(port, message));
    }
    OutputCapture output;
    std::vector<std::string> received;
    // One object serves all three rounds, so each round must close it before the next Accept fills
    // it again.
    TCPConnection connection;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(server.Accept(connection));
        ASSERT_TRUE(connection.IsConnected());
        // Larger than the longest message, 200000 bytes, so a single Receive has room to return it
        // whole.
        std::vector<char> buffer(300000);
        int length = 0;
        ASSERT_EQ(connection.Receive(Buffer(buffer.data(), static_cast<int>(buffer.size())), length), ReceiveSucceeded);
        received.emplace_back(buffer.data(), static_cast<std::size_t>(length));
        connection.Close();
        EXPECT_FALSE(connection.IsConnected());
    }
    EXPECT_EQ(output.Text(), "");
    std::vector<std::string> expected = sent;
    // Both lists are sorted because the test checks that each message arrives whole, not the order
    // in which the clients are taken.
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
    // Each client sees the orderly end that says its message was taken.
    for (RawSocket& client : clients) {
        EXPECT_EQ(ReceiveUntilClosed(client.Get()), "");
    }
}

TEST_F(ListeningServer, AWaitThatRunsOutFailsAloneAndTheServerGoesOn) {
    // Set after Listen, so the new limit has to apply to the next Accept of a server that is
    // already listening.
    server.SetTimeLimit(200);
    TCPConnection connection;
    {
        OutputCapture output;
        EXPECT_FALSE(server.Accept(connection));
        EXPECT_EQ(output.Text(), ReportLine(10060, "TCPServer::Accept"));
    }
    // A wait that runs out concerns no particular client, so it must not count as one client's
    // failure.
    EXPECT_FALSE(server.AcceptFailedOnOneClient());
    EXPECT_FALSE(connection.IsConnected());

    // The same server and the same connection object are used again, which shows that the failed
    // wait spoiled neither.
    server.SetTimeLimit(10000);
    RawSocket client = SendWhole(port, "late");
    ASSERT_TRUE(server.Accept(connection));
    char buffer[16] = {};
    int length = 0;
    EXPECT_EQ(connection.Receive(Buffer(buffer, sizeof(buffer)), length), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "late");
}

// Connections taken by value move to threads of their own, each served
// while the server takes the next; a wait that runs out gives a connection
// that holds nothing, and the server's number says why.
TEST_F(ListeningServer, ConnectionsTakenByValueAreServedOnThreadsOfTheirOwn) {
    const std::vector<std::string> sent = {"one", std::string(300000, 't')};
    std::vector<RawSocket> clients;
    for (const std::string& message : sent) {
        clients.push_back(SendWhole(port, message));
    }
    OutputCapture output;
    std::vector<std::future<std::string>> served;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        TCPConnection connection = server.Accept();
        ASSERT_TRUE(connection.IsConnected());
        served.push_back(std::async(std::launch::async, [client = std::move(connection)]() mutable {
            std::vector<char> buffer(400000);
            int length = 0;
            int result = client.Receive(Buffer(buffer.data(), static_cast<int>(buffer.size())), length);
            return result == ReceiveSucceeded ? std::string(buffer.data(), static_cast<std::size_t>(length))
                                              : std::string("failed");
        }));
    }
    std::vector<std::string> received;
    for (std::future<std::string>& one : served) {
        ASSERT_EQ(one.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        received.push_back(one.get());
    }
    std::vector<std::string> expected = sent;
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(output.Text(), "");

    server.SetTimeLimit(200);
    OutputCapture late;
    TCPConnection none = server.Accept();
    EXPECT_FALSE(none.IsConnected());
    EXPECT_EQ(server.FirstFailure(), 10060);
    EXPECT_EQ(late.Text(), ReportLine(10060, "TCPServer::Accept"));
}

TEST_F(ListeningServer, AClosedServerRefusesNewClients) {
    server.Close();
    EXPECT_EQ(ConnectOnce(port), WSAECONNREFUSED);
    TCPConnection connection;
    OutputCapture output;
    EXPECT_FALSE(server.Accept(connection));
    // Only the label is checked, which leaves the error code open.
    EXPECT_NE(output.Text().find("from TCPServer::Accept"), std::string::npos);
}

TEST(TCPServerLocalAddress, ListensOnTheLocalAddressAloneAndRefusesTheOthers) {
    TCPServer server(0);
    ASSERT_TRUE(server.SetLocalAddress("127.0.0.1"));
    ASSERT_TRUE(server.Listen());
    int port = server.ListeningPort();
    ASSERT_GT(port, 0);

    RawSocket other(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in otherLoopback = LoopbackAddress(port);
    otherLoopback.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2
    EXPECT_EQ(connect(other.Get(), reinterpret_cast<const sockaddr*>(&otherLoopback),
                      static_cast<int>(sizeof(otherLoopback))),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    // Shows that the server is still listening, so the refusal above came from the address.
    EXPECT_EQ(ConnectOnce(port), 0);
}

TEST(TCPServerLocalAddress, AnAddressOfTheOtherFamilyOrOfNoMachineFailsWithItsReport) {
    // `set` is what SetLocalAddress must return. Where it is false the report comes from that
    // call; where it is true the address is accepted and the failure comes later, from the bind
    // inside Listen.
    struct Case {
        AddressFamily family;
        const char* address;
        bool set;
        std::string report;
    };
    const Case cases[] = {
        {AddressFamily::IPv4, "::1", false, ReportLine(10047, "TCPServer::SetLocalAddress")},
        {AddressFamily::IPv6, "127.0.0.1", false, ReportLine(10047, "TCPServer::SetLocalAddress")},
        {AddressFamily::IPv4, "192.0.2.1", true, ReportLine(10049, "TCPServer::BindSocket")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        TCPServer server(0, c.family);
        OutputCapture output;
        bool set = server.SetLocalAddress(c.address);
        EXPECT_EQ(set, c.set);
        if (set) {
            EXPECT_FALSE(server.Listen());
        }
        EXPECT_EQ(output.Text(), c.report);
    }
}

} // namespace
