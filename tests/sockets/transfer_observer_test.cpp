// What the socket classes tell an observer, over loopback: each step once, in
// order, with the addresses and ports that the sockets really used, and the
// bytes of a send as they leave, ending at the block's length.

#include "drennic_network/sockets/transfer_observer.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/tcp_listener.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Turns each callback into one line of text, so that a single comparison of the whole list checks
// the order, the values and that no step came twice.
class RecordingObserver : public TransferObserver {
public:
    void Resolved(const char* name, const char* address) override {
        Add("resolved " + std::string(name) + " " + address);
    }
    void Connected(const char* address, int port) override {
        Add("connected " + std::string(address) + " " + std::to_string(port));
    }
    void Waiting(int port, bool isUdp) override { Add("waiting " + std::to_string(port) + (isUdp ? " udp" : " tcp")); }
    void HeardFrom(const char* address, int port, bool isUdp) override {
        Add("heard from " + std::string(address) + " " + std::to_string(port) + (isUdp ? " udp" : " tcp"));
    }
    // Kept out of the steps, because the number of pieces a send takes is not fixed; the test
    // checks the counts by rule instead.
    void Moved(long long done, long long total) override {
        std::lock_guard<std::mutex> lock(mutex);
        moved.push_back(done);
        lastTotal = total;
    }

    // Returns a copy made under the lock, so the caller can compare it while another thread may
    // still add.
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

    // Guards the three fields below, since Listen runs on a second thread in one test. Tests read
    // moved and lastTotal without it, so do that only once the send has returned.
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<long long> moved;
    long long lastTotal = 0;

private:
    // Takes the lock itself; std::mutex is not recursive, so a caller must not already hold it.
    void Add(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
};

TEST(TransferObserver, AClientHearsWhereTheNameLedTheConnectionAndTheBytesAsTheyLeave) {
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_GT(port, 0);
    // Reads on a second thread, since a block this large may not fit in the socket buffers and
    // Send could then wait for a reader.
    std::future<std::string> server = std::async(std::launch::async, [&listener] {
        RawSocket connection = AcceptOne(listener);
        LimitReceiveWait(connection.Get());
        return ReceiveUntilClosed(connection.Get());
    });

    RecordingObserver observer;
    const int length = 1 << 20;
    std::string block(length, 'b');
    {
        TCPSocket client(port);
        client.SetObserver(&observer);
        ASSERT_EQ(client.Connect("localhost", port), ConnectSucceeded);
        int sent = 0;
        ASSERT_EQ(client.Send(Buffer(&block[0], length), sent), SendSucceeded);
        // Ends the stream, which lets ReceiveUntilClosed return; waiting for the server before
        // this would time out.
        client.Disconnect();
    }
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get().size(), block.size());

    EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"resolved localhost 127.0.0.1",
                                                          "connected 127.0.0.1 " + std::to_string(port)}));
    // In pieces of at most 256 KiB, each count above the last, the last the whole block.
    ASSERT_GE(observer.moved.size(), 4u);
    // The first count is measured from 0, so it obeys the same limits as the rest. For 1048576
    // bytes, 262144, 524288, 786432, 1048576 passes, and four is the fewest pieces possible; a
    // repeated count fails.
    for (std::size_t i = 0; i < observer.moved.size(); ++i) {
        long long before = i == 0 ? 0 : observer.moved[i - 1];
        EXPECT_GT(observer.moved[i], before);
        EXPECT_LE(observer.moved[i] - before, 256 * 1024);
    }
    EXPECT_EQ(observer.moved.back(), length);
    EXPECT_EQ(observer.lastTotal, length);
}

TEST(TransferObserver, AListenerHearsThatItWaitsAndWhoConnected) {
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    RecordingObserver observer;
    TCPListener listener(port);
    listener.SetObserver(&observer);
    // Listen waits for a client, so it needs its own thread. The future is declared after the
    // listener and observer, so its destructor joins the thread before they go.
    std::future<bool> accepted = std::async(std::launch::async, [&listener] { return listener.Listen(); });
    RawSocket client = ConnectWithRetry(port);
    ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(accepted.get());
    // The port heard is the client's own local one, not the listening port, so the client must
    // still be open here.
    EXPECT_EQ(observer.Steps(),
              (std::vector<std::string>{"waiting " + std::to_string(port) + " tcp",
                                        "heard from 127.0.0.1 " + std::to_string(LocalPort(client.Get())) + " tcp"}));
}

TEST(TransferObserver, ADatagramReceiverHearsThatItWaitsAndWhoSent) {
    int port = FreePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    RecordingObserver observer;
    UDPSocket receiver(port);
    receiver.SetObserver(&observer);
    receiver.SetTimeLimit(10000);
    // Bound before the send, so the datagram queues in the socket and one thread is enough. The
    // waiting step is still expected first, although the data is already there.
    ASSERT_EQ(receiver.BindSocket(), BindSucceeded);

    int senderPort = 0;
    RawSocket sender = BindOnLoopback(SOCK_DGRAM, senderPort);
    sockaddr_in to = LoopbackAddress(port);
    ASSERT_EQ(sendto(sender.Get(), "hi", 2, 0, reinterpret_cast<const sockaddr*>(&to), static_cast<int>(sizeof(to))),
              2);
    char buffer[16];
    int received = 0;
    ASSERT_EQ(receiver.Receive(Buffer(buffer, sizeof(buffer)), received), ReceiveSucceeded);
    EXPECT_EQ(observer.Steps(),
              (std::vector<std::string>{"waiting " + std::to_string(port) + " udp",
                                        "heard from 127.0.0.1 " + std::to_string(senderPort) + " udp"}));
}

// A failed step tells nothing: the report line says it.
TEST(TransferObserver, ARefusedConnectTellsOnlyWhereTheNameLed) {
    int port = 0;
    // Holds the port without listening, so the connect is refused and no other program can take
    // the port meanwhile.
    RawSocket refuser = BindWithoutListening(port);
    RecordingObserver observer;
    TCPSocket client(port);
    client.SetObserver(&observer);
    OutputCapture output;
    EXPECT_EQ(client.Connect("127.0.0.1", port), ConnectFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAECONNREFUSED, "TCPSocket::Connect"));
    // A numeric address is reported as resolving to itself, and no connected step follows.
    EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"resolved 127.0.0.1 127.0.0.1"}));
}

} // namespace
