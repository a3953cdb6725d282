// Every class that owns a handle moves and is not copied: the object moved
// to transfers over the handle, and the one moved from holds
// INVALID_SOCKET, so destroying it closes nothing; an assignment closes
// what the object held before.

#include "drennic_network/sockets/socket_owner.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/tcp_connection.h"
#include "drennic_network/sockets/tcp_listener.h"
#include "drennic_network/sockets/tcp_server.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace {

template <typename Socket>
constexpr bool movesAndIsNotCopied =
    std::is_nothrow_move_constructible<Socket>::value&& std::is_nothrow_move_assignable<Socket>::value
    && !std::is_copy_constructible<Socket>::value && !std::is_copy_assignable<Socket>::value;

static_assert(movesAndIsNotCopied<TCPSocket>, "TCPSocket moves and is not copied");
static_assert(movesAndIsNotCopied<TCPListener>, "TCPListener moves and is not copied");
static_assert(movesAndIsNotCopied<TCPConnection>, "TCPConnection moves and is not copied");
static_assert(movesAndIsNotCopied<UDPSocket>, "UDPSocket moves and is not copied");
static_assert(movesAndIsNotCopied<TCPServer>, "TCPServer moves and is not copied");

// Show the tests the handle each object holds.
class ProbedTCPSocket : public TCPSocket {
public:
    using TCPSocket::TCPSocket;
    SOCKET Handle() const { return socketHandle; }
};

class ProbedUDPSocket : public UDPSocket {
public:
    using UDPSocket::UDPSocket;
    SOCKET Handle() const { return socketHandle; }
};

class ProbedTCPListener : public TCPListener {
public:
    using TCPListener::TCPListener;
    SOCKET Handle() const { return socketHandle; }
};

// A TCPSocket connected to a raw peer, on the heap so that a test can
// destroy it once it has been moved from.
class MovedTCPSocket : public ::testing::Test {
protected:
    void SetUp() override {
        int port = 0;
        listener = ListenOnLoopback(port);
        ASSERT_TRUE(listener.IsValid());
        original->SetTimeLimit(10000);
        ASSERT_EQ(original->Connect("127.0.0.1", port), ConnectSucceeded);
        peer = AcceptOne(listener);
        ASSERT_TRUE(peer.IsValid());
        LimitReceiveWait(peer.Get());
        handle = original->Handle();
    }

    // What the peer gets up to the sender's end.
    std::string PeerReceivesAfter(ProbedTCPSocket& sender) {
        EXPECT_EQ(sender.Send("ping", 4), SendSucceeded);
        EXPECT_EQ(sender.Disconnect(), Disconnected);
        return ReceiveUntilClosed(peer.Get());
    }

    RawSocket listener;
    RawSocket peer;
    std::unique_ptr<ProbedTCPSocket> original = std::make_unique<ProbedTCPSocket>(0);
    SOCKET handle = INVALID_SOCKET;
};

TEST_F(MovedTCPSocket, TheSocketMovedToTransfersAndTheOneMovedFromClosesNothing) {
    ProbedTCPSocket moved(std::move(*original));
    EXPECT_EQ(original->Handle(), INVALID_SOCKET);
    EXPECT_EQ(moved.Handle(), handle);
    OutputCapture output;
    original.reset();
    EXPECT_TRUE(IsOpenSocket(handle));

    EXPECT_EQ(PeerReceivesAfter(moved), "ping");
    EXPECT_EQ(output.Text(), "");
}

TEST_F(MovedTCPSocket, AnAssignmentClosesWhatItHeldAndTakesTheConnection) {
    ProbedTCPSocket target(0);
    SOCKET held = target.Handle();
    ASSERT_NE(held, INVALID_SOCKET);
    target = std::move(*original);
    EXPECT_FALSE(IsOpenSocket(held));
    EXPECT_EQ(target.Handle(), handle);
    EXPECT_EQ(original->Handle(), INVALID_SOCKET);
    // The object moved from takes another socket, and closes it once.
    *original = ProbedTCPSocket(0);
    EXPECT_NE(original->Handle(), INVALID_SOCKET);
    original.reset();

    OutputCapture output;
    EXPECT_EQ(PeerReceivesAfter(target), "ping");
    EXPECT_EQ(output.Text(), "");
}

// A client that connects once the listener listens (TransferObserver::Waiting)
// and sends "ping".
class ClientOnceListening : public TransferObserver {
public:
    explicit ClientOnceListening(int listenerPort) : port(listenerPort) {}
    void Waiting(int, bool) override {
        if (ConnectOnce(port, client) == 0) {
            send(client.Get(), "ping", 4, 0);
            shutdown(client.Get(), SD_SEND);
        }
    }

private:
    int port;
    RawSocket client;
};

TEST(MovedTCPListener, ReceivesItsClientsMessageAfterTheMove) {
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    ClientOnceListening client(port);
    auto listener = std::make_unique<ProbedTCPListener>(port);
    listener->SetTimeLimit(10000);
    listener->SetObserver(&client);
    ASSERT_TRUE(listener->Listen());

    ProbedTCPListener moved(std::move(*listener));
    EXPECT_EQ(listener->Handle(), INVALID_SOCKET);
    listener.reset();
    moved.SetWholeMessage(true);
    char buffer[16] = {};
    int received = 0;
    EXPECT_EQ(moved.Receive(Buffer(buffer, 16), received), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "ping");
}

TEST(MovedUDPSocket, ReceivesOnThePortItWasBoundTo) {
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    auto bound = std::make_unique<ProbedUDPSocket>(port);
    bound->SetTimeLimit(10000);
    ASSERT_EQ(bound->BindSocket(), BindSucceeded);
    SOCKET handle = bound->Handle();

    ProbedUDPSocket moved(0);
    moved = std::move(*bound);
    EXPECT_EQ(bound->Handle(), INVALID_SOCKET);
    bound.reset();
    EXPECT_EQ(moved.Handle(), handle);
    ASSERT_TRUE(SendDatagram(port, "ping"));
    char buffer[16];
    int received = 0;
    EXPECT_EQ(moved.Receive(Buffer(buffer, 16), received), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "ping");
}

TEST(MovedTCPServer, GoesOnListeningAndItsConnectionsMoveToo) {
    auto server = std::make_unique<TCPServer>(0);
    server->SetTimeLimit(10000);
    ASSERT_TRUE(server->Listen());
    int port = server->ListeningPort();
    ASSERT_GT(port, 0);

    TCPServer moved(std::move(*server));
    EXPECT_EQ(server->ListeningPort(), 0);
    server.reset();
    EXPECT_EQ(moved.ListeningPort(), port);

    RawSocket client;
    ASSERT_EQ(ConnectOnce(port, client), 0);
    ASSERT_EQ(send(client.Get(), "ping", 4, 0), 4);
    ASSERT_EQ(shutdown(client.Get(), SD_SEND), 0);
    TCPConnection accepted;
    ASSERT_TRUE(moved.Accept(accepted));

    TCPConnection connection(std::move(accepted));
    EXPECT_FALSE(accepted.IsConnected());
    EXPECT_TRUE(connection.IsConnected());
    connection.SetWholeMessage(true);
    char buffer[16];
    int received = 0;
    EXPECT_EQ(connection.Receive(Buffer(buffer, 16), received), ReceiveSucceeded);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "ping");
}

} // namespace
