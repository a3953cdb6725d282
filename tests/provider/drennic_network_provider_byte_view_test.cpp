// A program that holds its bytes as a std::string, a std::string_view or a
// std::vector<std::byte> hands them to the provider as they are, and
// receives into a std::vector<std::byte>: the peer gets every byte, zero
// bytes and bytes above 0x7f among them, and the counts are size_t.

#include "drennic_network/provider/drennic_network_provider.h"

#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every byte value once, so that no byte is taken for an end or a sign.
std::vector<std::byte> EveryByte() {
    std::vector<std::byte> bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<std::byte>(value));
    }
    return bytes;
}

std::string AsText(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ProviderByteViews : public ::testing::Test {
protected:
    void SetUp() override {
        provider.Initialize();
        provider.SetTimeLimit(10000);
        provider.SetWholeMessage(true);
    }

    // What a raw peer on `port` takes, up to the sender's end, of one
    // connection.
    std::future<std::string> PeerTakesOneMessage(RawSocket& listener) {
        return std::async(std::launch::async, [&listener] {
            RawSocket accepted = AcceptOne(listener);
            LimitReceiveWait(accepted.Get());
            return ReceiveUntilClosed(accepted.Get());
        });
    }

    DrennicNetworkProvider provider;
};

TEST_F(ProviderByteViews, AStringAStringViewAndAByteVectorGoAsTheyAre) {
    const std::string text("a string\0with a zero", 20);
    const std::string_view view = "a view";
    const std::vector<std::byte> bytes = EveryByte();
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    OutputCapture output;
    std::size_t sent = 0;
    std::error_code error = std::make_error_code(std::errc::io_error);

    std::future<std::string> peer = PeerTakesOneMessage(listener);
    EXPECT_EQ(provider.Send("127.0.0.1", port, text, false, sent, error), SendSucceeded);
    EXPECT_EQ(sent, text.size());
    EXPECT_FALSE(error);
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(peer.get(), text);

    peer = PeerTakesOneMessage(listener);
    EXPECT_EQ(provider.Send("127.0.0.1", port, view, false), SendSucceeded);
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(peer.get(), view);

    peer = PeerTakesOneMessage(listener);
    EXPECT_EQ(provider.Send("127.0.0.1", port, bytes.data(), bytes.size(), false, sent, error), SendSucceeded);
    EXPECT_EQ(sent, bytes.size());
    EXPECT_FALSE(error);
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(peer.get(), AsText(bytes));
    EXPECT_EQ(output.Text(), "");
}

TEST_F(ProviderByteViews, ADatagramOfAStringViewAndOneOfAByteVector) {
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get());
    const std::vector<std::byte> bytes = EveryByte();
    OutputCapture output;

    EXPECT_EQ(provider.Send("127.0.0.1", port, std::string_view("datagram"), true), SendSucceeded);
    EXPECT_EQ(ReceiveDatagram(receiver.Get()), "datagram");
    EXPECT_EQ(provider.Send("127.0.0.1", port, bytes.data(), bytes.size(), true), SendSucceeded);
    EXPECT_EQ(ReceiveDatagram(receiver.Get()), AsText(bytes));
    EXPECT_EQ(output.Text(), "");
}

// A client that sends every byte value and ends, once the receive listens.
class SendsEveryByteOnceListening : public TransferObserver {
public:
    explicit SendsEveryByteOnceListening(int serverPort) : port(serverPort) {}
    void Waiting(int, bool) override {
        if (ConnectOnce(port, client) == 0) {
            std::string bytes = AsText(EveryByte());
            send(client.Get(), bytes.data(), static_cast<int>(bytes.size()), 0);
            shutdown(client.Get(), SD_SEND);
        }
    }

private:
    int port;
    RawSocket client;
};

TEST_F(ProviderByteViews, ReceivesIntoAByteVector) {
    int port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    SendsEveryByteOnceListening client(port);
    provider.SetObserver(&client);
    std::vector<std::byte> buffer(256);
    std::size_t received = 0;
    std::error_code error = std::make_error_code(std::errc::io_error);
    OutputCapture output;
    EXPECT_EQ(provider.Receive(port, buffer.data(), buffer.size(), false, received, error), ReceiveSucceeded);
    EXPECT_EQ(received, 256u);
    EXPECT_FALSE(error);
    EXPECT_EQ(buffer, EveryByte());
    EXPECT_EQ(output.Text(), "");
}

} // namespace
