#include "drennic_network/core/network_core.h"

#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Report lines go where the caller says, and back to standard output.
TEST(NetworkCore, ReportLinesGoToTheChosenStreamOrFunction) {
    OutputCapture capture;
    std::ostringstream stream;
    NetworkCore::GetInstance()->SetReportStream(stream);
    WSASetLastError(10061);
    NetworkCore::GetInstance()->ReportError("TCPSocket::Connect");
    EXPECT_EQ(stream.str(), "Winsock Error: 10061 from TCPSocket::Connect\n");

    std::vector<std::string> lines;
    NetworkCore::GetInstance()->SetReportFunction([&lines](const std::string& line) { lines.push_back(line); });
    WSASetLastError(10060);
    NetworkCore::GetInstance()->ReportError("TCPSocket::Receive");
    EXPECT_EQ(lines, std::vector<std::string>{"Winsock Error: 10060 from TCPSocket::Receive\n"});
    EXPECT_EQ(WSAGetLastError(), 10060) << "the report leaves the last error as it was";

    NetworkCore::GetInstance()->SetReportStream(std::cout);
    WSASetLastError(10054);
    NetworkCore::GetInstance()->ReportError("TCPSocket::Send");
    EXPECT_EQ(capture.FlushedText(), "Winsock Error: 10054 from TCPSocket::Send\n");
    EXPECT_EQ(stream.str(), "Winsock Error: 10061 from TCPSocket::Connect\n");
    EXPECT_EQ(lines.size(), 1u);
}

constexpr int threads = 8;
constexpr int reportsEach = 100;

// Eight threads reporting at once: every line arrives whole, each with its
// own thread's code and label, to standard output and to a stream alike.
TEST(NetworkCore, ReportLinesFromThreadsAtOnceStayWhole) {
    auto reportFromThreads = [] {
        std::vector<std::thread> reporters;
        for (int t = 0; t < threads; ++t) {
            reporters.emplace_back([t] {
                for (int i = 0; i < reportsEach; ++i) {
                    WSASetLastError(10050 + t);
                    NetworkCore::GetInstance()->ReportError("Reporter" + std::to_string(t) + "::Report");
                }
            });
        }
        for (std::thread& reporter : reporters) {
            reporter.join();
        }
    };
    auto expectWholeLines = [](const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        int count[threads] = {};
        int total = 0;
        while (std::getline(lines, line)) {
            ++total;
            bool known = false;
            for (int t = 0; t < threads; ++t) {
                if (line
                    == "Winsock Error: " + std::to_string(10050 + t) + " from Reporter" + std::to_string(t)
                           + "::Report") {
                    ++count[t];
                    known = true;
                }
            }
            EXPECT_TRUE(known) << "a broken line: " << line;
        }
        EXPECT_EQ(total, threads * reportsEach);
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(count[t], reportsEach) << "thread " << t;
        }
    };

    {
        OutputCapture capture;
        reportFromThreads();
        std::string text = capture.FlushedText();
        capture.Clear();
        expectWholeLines(text);
    }
    std::ostringstream stream;
    NetworkCore::GetInstance()->SetReportStream(stream);
    reportFromThreads();
    NetworkCore::GetInstance()->SetReportStream(std::cout);
    expectWholeLines(stream.str());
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
