#include "drennic_network/core/network_core.h"

#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

class NetworkCoreWithNothingStarted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(nothingStarted.Ended(), 1) << "the test program starts the library once";
        ASSERT_EQ(nothingStarted.FinalError(), 10093);
    }

    EveryStartupEnded nothingStarted;
};

TEST(NetworkCore, GetInstanceReturnsTheSameObject) {
    EXPECT_EQ(NetworkCore::GetInstance(), NetworkCore::GetInstance());
}

// Each report reads the code afresh and leaves it as it was, so the same
// failure gives the same line for every label, an empty one included.
TEST(NetworkCore, ReportErrorWritesTheLastWinsockErrorAndTheLabel) {
    // The sockets stay open until the test ends, so that no later call can
    // touch the last error.
    int port = 0;
    RawSocket refuser = BindWithoutListening(port);
    RawSocket client;
    ASSERT_EQ(ConnectOnce(port, client), 10061);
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

    EXPECT_EQ(StartupDepth(), 1) << "only the test program's own start-up is left";
}

} // namespace
