#include "drennic_network/core/network_core.h"

#include "support/loopback_peer.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A connection refused straight on the socket interface, so that the last
// error is Winsock's 10061. The sockets stay open until the test ends, so
// that no later call can touch the last error.
struct RefusedConnect {
    RawSocket bound;
    RawSocket client;

    void Make() {
        bound = RawSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        client = RawSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(bound.IsValid() && client.IsValid());
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(bound.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))), 0);
        // Bound and never listening: a connection to it is refused.
        address.sin_port = htons(static_cast<unsigned short>(LocalPort(bound.Get())));
        ASSERT_EQ(connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))),
                  SOCKET_ERROR);
    }
};

// Ends every start-up of the socket library (the test program makes one),
// and starts it again as often afterwards, so the rest of the program finds
// the library as it was. No socket may be open meanwhile: Winsock closes them
// all when its last start-up ends.
class NetworkCoreWithNothingStarted : public ::testing::Test {
protected:
    void SetUp() override {
        while (ended < 64 && WSACleanup() == 0) {
            ++ended;
        }
        ASSERT_GE(ended, 1);
        ASSERT_EQ(WSAGetLastError(), 10093);
    }

    void TearDown() override {
        for (int restart = 0; restart < ended; ++restart) {
            WSADATA data;
            ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        }
    }

    int ended = 0;
};

TEST(NetworkCore, GetInstanceReturnsTheSameObject) {
    EXPECT_EQ(NetworkCore::GetInstance(), NetworkCore::GetInstance());
}

// Each report reads the code afresh and leaves it as it was, so the same
// failure gives the same line for every label, an empty one included.
TEST(NetworkCore, ReportErrorWritesTheLastWinsockErrorAndTheLabel) {
    RefusedConnect refused;
    ASSERT_NO_FATAL_FAILURE(refused.Make());
    const struct {
        const char* label;
        const char* line;
    } reports[] = {
        {"TCPSocket::Connect", "Winsock Error: 10061 from TCPSocket::Connect\n"},
        {"", "Winsock Error: 10061 from \n"},
        {"TCPSocket::Connect - GetAddrResult", "Winsock Error: 10061 from TCPSocket::Connect - GetAddrResult\n"},
    };
    for (const auto& report : reports) {
        OutputCapture capture;
        NetworkCore::GetInstance()->ReportError(report.label);
        // The line ends with a flush, so it is out before the program does
        // anything else.
        EXPECT_EQ(capture.FlushedText(), report.line) << "label \"" << report.label << "\"";
    }
}

// Clean-ups with nothing started fail inside the library, quietly.
TEST_F(NetworkCoreWithNothingStarted, CleanupBeforeStartupAndAgainPrintsNothing) {
    OutputCapture capture;
    NetworkCore::GetInstance()->Cleanup();
    EXPECT_EQ(WSAGetLastError(), 10093) << "Cleanup reaches WSACleanup";
    NetworkCore::GetInstance()->Cleanup();
    EXPECT_EQ(WSAGetLastError(), 10093);
    EXPECT_EQ(capture.Text(), "");
}

// One Startup and one Cleanup leave exactly the start-up that was there
// before: a socket opened before them still works, and ending the library
// takes exactly one clean-up more.
TEST(NetworkCore, StartupThenCleanupLeavesTheLibraryAsItWas) {
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());

    OutputCapture capture;
    NetworkCore::GetInstance()->Startup();
    NetworkCore::GetInstance()->Cleanup();
    EXPECT_EQ(capture.Text(), "");

    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid()) << "Winsock error " << WSAGetLastError();
    RawSocket server = AcceptOne(listener);
    ASSERT_TRUE(server.IsValid()) << "Winsock error " << WSAGetLastError();
    server.Close();
    client.Close();
    listener.Close();

    ASSERT_EQ(WSACleanup(), 0);
    int surplus = WSACleanup() == 0 ? 1 : 0;
    EXPECT_EQ(surplus, 0) << "one start-up too many is left";
    for (int restart = 0; restart < 1 + surplus; ++restart) {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
}

} // namespace
