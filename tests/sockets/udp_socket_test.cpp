// UDPSocket on real loopback: one datagram out, or one datagram in after a
// bind. No UDP operation closes the handle, and a failed receive prints
// nothing.

#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "support/descriptor_limit.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// One datagram from a raw receiver, or nothing if none came in time.
struct Datagram {
    bool arrived = false;
    std::string bytes;
};

Datagram ReceiveRaw(const RawSocket& receiver) {
    std::vector<char> space(64 * 1024);
    int count = recv(receiver.Get(), space.data(), static_cast<int>(space.size()), 0);
    Datagram datagram;
    if (count >= 0) {
        datagram.arrived = true;
        datagram.bytes.assign(space.data(), static_cast<std::size_t>(count));
    }
    return datagram;
}

// Receives on a second thread, so that a datagram that never comes fails the
// test instead of hanging it: a last datagram to `port` then ends the wait.
// UDPSocket::Receive reports nothing, so the waiting thread cannot disturb a
// capture of its output.
int ReceiveWithin(UDPSocket& receiver, Buffer buffer, int port) {
    auto received = std::async(std::launch::async, [&receiver, buffer] { return receiver.Receive(buffer); });
    if (received.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "no datagram arrived";
        SendDatagram(port, "end");
    }
    return received.get();
}

// A UDPSocket bound to a port that was free a moment before.
class BoundUDPSocket : public ::testing::Test {
protected:
    void SetUp() override {
        port = FreePort(SOCK_DGRAM);
        ASSERT_GT(port, 0);
        receiver = std::make_unique<UDPSocket>(port);
        OutputCapture output;
        ASSERT_EQ(receiver->BindSocket(), BindSucceeded);
        ASSERT_EQ(output.Text(), "");
    }

    int port = 0;
    std::unique_ptr<UDPSocket> receiver;
};

// --- Receive -----------------------------------------------------------------

struct ReceiveCase {
    const char* name;
    std::string datagram;
    int bufferLength;
    int result;
    std::string expected; // the first bufferLength bytes afterwards
};

class UDPSocketReceive : public BoundUDPSocket, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(UDPSocketReceive, ZeroFillsTheBufferAndTakesOneDatagramSilently) {
    const ReceiveCase& c = GetParam();
    ASSERT_TRUE(SendDatagram(port, c.datagram));

    // Bytes past the buffer's length show any write beyond it.
    const std::size_t guard = 16;
    std::vector<char> storage(static_cast<std::size_t>(c.bufferLength) + guard, '\xAA');
    OutputCapture output;
    EXPECT_EQ(ReceiveWithin(*receiver, Buffer(storage.data(), c.bufferLength), port), c.result);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(storage.data(), static_cast<std::size_t>(c.bufferLength)), c.expected);
    EXPECT_EQ(std::string(storage.data() + c.bufferLength, guard), std::string(guard, '\xAA'));

    // The datagram was taken whole, the part that did not fit included: the
    // next receive gets the next datagram.
    ASSERT_TRUE(SendDatagram(port, "next"));
    char next[16];
    EXPECT_EQ(ReceiveWithin(*receiver, Buffer(next, static_cast<int>(sizeof(next))), port), ReceiveSucceeded);
    EXPECT_EQ(std::string(next, sizeof(next)), "next" + std::string(12, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Cases, UDPSocketReceive,
                         ::testing::Values(ReceiveCase{"FourBytesInto1024", "abcd", 1024, ReceiveSucceeded,
                                                       "abcd" + std::string(1020, '\0')},
                                           ReceiveCase{"EmptyDatagram", "", 1024, ReceiveSucceeded,
                                                       std::string(1024, '\0')},
                                           ReceiveCase{"ExactFit", "abcd", 4, ReceiveSucceeded, "abcd"},
                                           // The buffer keeps the first bytes; the call fails and says nothing.
                                           ReceiveCase{"LongerThanBuffer", "0123456789", 4, ReceiveFailed, "0123"}),
                         [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

// A negative length is the caller's mistake: the receive fails as any failed
// receive does, silently, and nothing is written anywhere.
TEST_F(BoundUDPSocket, NegativeLengthFailsAsAReceiveAndWritesNothing) {
    char storage[16];
    std::memset(storage, 0xAA, sizeof(storage));
    OutputCapture output;
    EXPECT_EQ(ReceiveWithin(*receiver, Buffer(storage, -1), port), ReceiveFailed);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(storage, sizeof(storage)), std::string(sizeof(storage), '\xAA'));
}

// No memory behind a positive length: the receive fails without writing,
// as the TCP receive does, instead of zero-filling address 0.
TEST_F(BoundUDPSocket, NullBufferWithAPositiveLengthFailsWithoutWriting) {
    ASSERT_TRUE(SendDatagram(port, "abcd"));
    OutputCapture output;
    EXPECT_EQ(receiver->Receive(Buffer(nullptr, 1024)), ReceiveFailed);
    EXPECT_EQ(output.Text(), "");
}

// --- Send --------------------------------------------------------------------

struct SendCase {
    const char* name;
    int portOffset;
    std::string payload;
};

class UDPSocketSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(UDPSocketSend, ReachesTheReceiverAtTheLowSixteenBitsOfThePort) {
    const SendCase& c = GetParam();
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get());

    std::vector<char> bytes(c.payload.begin(), c.payload.end());
    bytes.push_back('\0'); // a valid pointer for the empty datagram too
    UDPSocket sender(port + c.portOffset);
    OutputCapture output;
    EXPECT_EQ(sender.Send("127.0.0.1", Buffer(bytes.data(), static_cast<int>(c.payload.size()))), SendSucceeded);
    EXPECT_EQ(output.Text(), "");

    Datagram datagram = ReceiveRaw(receiver);
    ASSERT_TRUE(datagram.arrived) << WSAGetLastError();
    EXPECT_EQ(datagram.bytes, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Cases, UDPSocketSend,
                         ::testing::Values(SendCase{"FourBytes", 0, "abcd"}, SendCase{"EmptyDatagram", 0, ""},
                                           SendCase{"PortPlus65536", 65536, "abcd"}),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

struct BadAddressCase {
    const char* name;
    const char* address;
};

class UDPSocketSendToBadAddress : public ::testing::TestWithParam<BadAddressCase> {};

// Anything but dotted IPv4 text becomes the broadcast address, which a socket
// without broadcast permission may not send to: refused where the host has a
// route there, unreachable where it has only loopback, as the system says.
TEST_P(UDPSocketSendToBadAddress, FailsAsTheBroadcastAddressDoesAndKeepsTheSocket) {
    const int refusal = BroadcastRefusal();
    ASSERT_TRUE(refusal == WSAEACCES || refusal == WSAENETUNREACH) << refusal;
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get());

    char payload[] = "abcd";
    UDPSocket sender(port);
    {
        OutputCapture output;
        EXPECT_EQ(sender.Send(GetParam().address, Buffer(payload, 4)), SendFailed);
        EXPECT_EQ(output.Text(), ReportLine(refusal, "UDPSocket::Send"));
    }
    // The failed send left the socket open: the same object still sends.
    OutputCapture output;
    EXPECT_EQ(sender.Send("127.0.0.1", Buffer(payload, 4)), SendSucceeded);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(ReceiveRaw(receiver).bytes, "abcd");
}

INSTANTIATE_TEST_SUITE_P(Cases, UDPSocketSendToBadAddress,
                         ::testing::Values(BadAddressCase{"HostName", "localhost"},
                                           BadAddressCase{"UnknownName", "no-such-host.invalid"},
                                           BadAddressCase{"BroadcastAddress", "255.255.255.255"}),
                         [](const ::testing::TestParamInfo<BadAddressCase>& info) { return info.param.name; });

TEST(UDPSocketSendToNobody, SucceedsSilently) {
    // Held bound and never read, so that the datagram lands in no other
    // test's receiver.
    int port = 0;
    RawSocket unread = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_GT(port, 0);
    char payload[] = "abcd";
    UDPSocket sender(port);
    OutputCapture output;
    EXPECT_EQ(sender.Send("127.0.0.1", Buffer(payload, 4)), SendSucceeded);
    EXPECT_EQ(output.Text(), "");
}

// --- BindSocket --------------------------------------------------------------

struct BindCase {
    const char* name;
    bool holdPort;
    int portOffset;
    int result;
};

class UDPSocketBind : public ::testing::TestWithParam<BindCase> {};

TEST_P(UDPSocketBind, UsesTheLowSixteenBitsOfThePortAndKeepsTheSocket) {
    const BindCase& c = GetParam();
    int heldPort = 0;
    RawSocket holder;
    if (c.holdPort) {
        holder = BindOnLoopback(SOCK_DGRAM, heldPort);
        ASSERT_TRUE(holder.IsValid());
        LimitReceiveWait(holder.Get());
    }

    UDPSocket socket(heldPort + c.portOffset);
    {
        OutputCapture output;
        EXPECT_EQ(socket.BindSocket(), c.result);
        EXPECT_EQ(output.Text(), c.result == BindFailed ? ReportLine(WSAEADDRINUSE, "UDPSocket::BindSocket") : "");
    }
    if (c.holdPort) {
        // A failed bind leaves the socket open: it still sends, to the same
        // low sixteen bits, where the holder receives.
        char payload[] = "abcd";
        OutputCapture output;
        EXPECT_EQ(socket.Send("127.0.0.1", Buffer(payload, 4)), SendSucceeded);
        EXPECT_EQ(output.Text(), "");
        EXPECT_EQ(ReceiveRaw(holder).bytes, "abcd");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UDPSocketBind,
                         ::testing::Values(BindCase{"Port65536IsPortZero", false, 65536, BindSucceeded},
                                           BindCase{"HeldPort", true, 0, BindFailed},
                                           BindCase{"HeldPortPlus65536", true, 65536, BindFailed}),
                         [](const ::testing::TestParamInfo<BindCase>& info) { return info.param.name; });

// --- No handle at all --------------------------------------------------------

TEST(UDPSocketWithoutHandle, BindAndSendReportButReceiveOnlyZeroFillsAndFails) {
#if defined(_WIN32)
    GTEST_SKIP() << "socket creation is made to fail through the descriptor limit, which only Linux has here";
#else
    OutputCapture output;
    std::unique_ptr<UDPSocket> socket;
    {
        NoFreeDescriptor limit;
        ASSERT_TRUE(limit.Active());
        socket = std::make_unique<UDPSocket>(0);
    }
    EXPECT_EQ(output.Text(), ReportLine(WSAEMFILE, "UDPSocket::CreateSocket"));

    output.Clear();
    EXPECT_EQ(socket->BindSocket(), BindFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, "UDPSocket::BindSocket"));

    char payload[] = "abcd";
    output.Clear();
    EXPECT_EQ(socket->Send("127.0.0.1", Buffer(payload, 4)), SendFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAENOTSOCK, "UDPSocket::Send"));

    char buffer[8];
    std::memset(buffer, 0xAA, sizeof(buffer));
    output.Clear();
    EXPECT_EQ(socket->Receive(Buffer(buffer, static_cast<int>(sizeof(buffer)))), ReceiveFailed);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '\0'));
#endif
}

// --- Descriptors -------------------------------------------------------------

TEST(UDPSocketLifetimes, LeaveNoDescriptorOpenOnAnyPath) {
    if (OpenDescriptorCount() < 0) {
        GTEST_SKIP() << "open descriptors are counted on Linux only";
    }
    int heldPort = 0;
    RawSocket holder = BindOnLoopback(SOCK_DGRAM, heldPort);
    ASSERT_TRUE(holder.IsValid());
    char payload[] = "abcd";
    char buffer[16];

    // The failure paths report; only the descriptors matter here.
    OutputCapture output;
    int before = OpenDescriptorCount();
    for (int i = 0; i < 200; ++i) {
        // A fresh port each time, so that no other program can have taken it meanwhile.
        int port = FreePort(SOCK_DGRAM);
        ASSERT_GT(port, 0);
        {
            UDPSocket receiver(port);
            ASSERT_EQ(receiver.BindSocket(), BindSucceeded);
            ASSERT_TRUE(SendDatagram(port, "0123456789"));
            ASSERT_EQ(ReceiveWithin(receiver, Buffer(buffer, 4), port), ReceiveFailed);
            ASSERT_TRUE(SendDatagram(port, "abcd"));
            ASSERT_EQ(ReceiveWithin(receiver, Buffer(buffer, static_cast<int>(sizeof(buffer))), port),
                      ReceiveSucceeded);
        }
        {
            UDPSocket held(heldPort);
            ASSERT_EQ(held.BindSocket(), BindFailed);
        }
        {
            UDPSocket sender(port);
            ASSERT_EQ(sender.Send("localhost", Buffer(payload, 4)), SendFailed);
            ASSERT_EQ(sender.Send("127.0.0.1", Buffer(payload, 4)), SendSucceeded);
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// --- Byte views ----------------------------------------------------------------

// Each datagram is queued at the bound receiver before it receives.
TEST_F(BoundUDPSocket, AStringViewAndAByteVectorGoAndComeAsTheyAre) {
    UDPSocket sender(port);
    receiver->SetTimeLimit(10000);
    const std::vector<std::byte> bytes{std::byte{0}, std::byte{0xff}, std::byte{'b'}};
    std::vector<std::byte> buffer(16);
    std::size_t sent = 0;
    std::size_t received = 0;
    OutputCapture output;

    EXPECT_EQ(sender.Send("127.0.0.1", std::string_view("view"), sent), SendSucceeded);
    EXPECT_EQ(sent, 4u);
    EXPECT_EQ(receiver->Receive(buffer.data(), buffer.size(), received), ReceiveSucceeded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), received), "view");

    EXPECT_EQ(sender.Send("127.0.0.1", bytes.data(), bytes.size(), sent), SendSucceeded);
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(receiver->Receive(buffer.data(), buffer.size(), received), ReceiveSucceeded);
    EXPECT_EQ(std::vector<std::byte>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received)), bytes);
    EXPECT_EQ(output.Text(), "");
}

// The bytes are never read, so a few stand for the length; the receive
// fails as every UDP receive fails, without a line.
TEST_F(BoundUDPSocket, AByteViewLongerThanOneCallTakesIsRefused) {
    constexpr std::size_t beyondOneCall = static_cast<std::size_t>(INT_MAX) + 1;
    UDPSocket sender(port);
    std::vector<std::byte> few(16);
    std::size_t sent = 1;
    std::size_t received = 1;
    OutputCapture output;
    EXPECT_EQ(sender.Send("127.0.0.1", few.data(), beyondOneCall, sent), SendFailed);
    EXPECT_EQ(output.Text(), ReportLine(WSAEINVAL, "UDPSocket::Send"));
    EXPECT_EQ(sender.FirstFailure(), WSAEINVAL);
    output.Clear();
    EXPECT_EQ(receiver->Receive(few.data(), beyondOneCall, received), ReceiveFailed);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(receiver->FirstFailure(), WSAEINVAL);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(received, 0u);
}

} // namespace
