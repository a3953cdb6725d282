// What the Linux socket layer remembers of a socket belongs to the socket,
// from its creation to its close, and never to the descriptor number that
// the system hands out again afterwards.
//
// The witness is SO_REUSEADDR: the layer sets it at bind on the sockets that
// it knows to be stream sockets, and never on a datagram socket, where it
// would let a second socket share a held port. A datagram socket that took
// over the marks of a stream socket would get it.

#include "support/winsock_api.h"
#include "support/loopback_peer.h"
#include "support/raw_socket.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <ostream>

namespace {

int ReuseOption(SOCKET s) {
    int value = 0;
    socklen_t length = sizeof(value);
    ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &value, &length);
    return value;
}

int BindToAnyLoopbackPort(SOCKET s) {
    sockaddr_in address = LoopbackAddress(0);
    return bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address)));
}

struct ReusedNumberCase {
    const char* name;
    // Ends the stream socket's life, as the case says.
    std::function<void(SOCKET)> close;
    // A datagram socket made afterwards, on the lowest free descriptor.
    std::function<SOCKET(const RawSocket& datagram)> make;
};

void PrintTo(const ReusedNumberCase& c, std::ostream* out) {
    *out << c.name;
}

class ReusedDescriptorNumber : public ::testing::TestWithParam<ReusedNumberCase> {};

TEST_P(ReusedDescriptorNumber, StartsWithNothingOfTheSocketBefore) {
    const ReusedNumberCase& c = GetParam();
    RawSocket datagram(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(datagram.IsValid());

    // A stream socket that the layer has bound and shut down: every mark set.
    SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(stream, INVALID_SOCKET);
    ASSERT_EQ(BindToAnyLoopbackPort(stream), 0);
    ASSERT_EQ(ReuseOption(stream), 1) << "the layer sets the option on a stream socket";
    shutdown(stream, SD_SEND);
    c.close(stream);

    RawSocket successor(c.make(datagram));
    ASSERT_TRUE(successor.IsValid());
    ASSERT_EQ(successor.Get(), stream) << "the system did not hand out the same number again";
    ASSERT_EQ(BindToAnyLoopbackPort(successor.Get()), 0) << WSAGetLastError();
    EXPECT_EQ(ReuseOption(successor.Get()), 0) << "the datagram socket was taken for the stream socket before it";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReusedDescriptorNumber,
                         ::testing::Values(
                             // closesocket forgets the socket; the number then comes back from a
                             // call that the layer does not see.
                             ReusedNumberCase{"ClosedThroughTheLayer", [](SOCKET s) { closesocket(s); },
                                              [](const RawSocket& datagram) {
                                                  return static_cast<SOCKET>(::dup(static_cast<int>(datagram.Get())));
                                              }},
                             // Closed behind the layer's back, the number's next socket is made
                             // with the type in a plain int: the creation must still reach the
                             // layer, which starts the socket's marks afresh.
                             ReusedNumberCase{"CreatedWithTheTypeInAnInt",
                                              [](SOCKET s) { ::close(static_cast<int>(s)); },
                                              [](const RawSocket&) {
                                                  int type = SOCK_DGRAM;
                                                  return socket(AF_INET, type, 0);
                                              }}),
                         [](const ::testing::TestParamInfo<ReusedNumberCase>& info) { return info.param.name; });

// As Winsock's, the clean-up that ends the last start-up closes the sockets
// still open, and the layer forgets them: a closesocket that comes later
// cannot close what the system has given the number to since.
TEST(LastCleanup, ClosesTheOpenSocketsAndLeavesTheirNumbersAlone) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    const int number = static_cast<int>(s);

    EveryStartupEnded nothingStarted;
    ASSERT_GE(nothingStarted.Ended(), 1) << "the test program starts the library once";
    EXPECT_EQ(::fcntl(number, F_GETFD), -1) << "the socket is still open";

    int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(file, number) << "the system did not hand out the same number again";
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), 10093);
    EXPECT_NE(::fcntl(file, F_GETFD), -1) << "closesocket closed the file that has the number now";
    ::close(file);
}

} // namespace
