// The provider in the whole-message mode: a TCP receive reads until the
// sender's end, a message longer than the buffer fails on both sides, and a
// send succeeds only when the receiver has taken every byte and closed in
// order. Lengths that no call may take are refused the same way on every
// build.
//
// Each test has providers of its own, so that the global one keeps the
// default mode. Report lines are collected through a report function, so
// that the two sides of a transfer may report from their own threads.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_result.h"
#include "support/byte_pattern.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/silent_peers.h"
#include "support/whole_message_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The limit every wait of a test has, unless a case sets its own.
constexpr int testTimeLimit = WholeMessagePair::timeLimit;

std::vector<std::string> Lines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

class WholeMessageProvider : public WholeMessagePair {
protected:
    std::future<int> StartReceive(std::vector<char>& buffer, int length) {
        return std::async(std::launch::async, [this, &buffer, length] {
            return receiver.Receive(port, buffer.data(), length, false, received);
        });
    }

    int SendWhenListening(char* data, int length) {
        return WhenListening([&] { return sender.Send("127.0.0.1", port, data, length, false, sent); });
    }

    int sent = -1;
    int received = -1;
};

// --- Provider to provider ------------------------------------------------------

struct MessageCase {
    const char* name;
    std::size_t messageLength;
    int bufferLength;
    int sendResult;
    int receiveResult;
    std::vector<std::string> reports;
    // The receiver resets only after the whole block has reached it, so the
    // sender learns of it while it waits for the receiver's end. Wine's recv
    // on a reset connection returns 0, so there the sender takes the reset
    // for an orderly end and succeeds.
    bool resetAfterTheWholeBlock = false;
};

const std::string tooLong = ReportLine(WSAEMSGSIZE, "TCPSocket::Receive");
const std::string senderReset = ReportLine(WSAECONNRESET, "TCPSocket::Send");

class WholeMessageTransfer : public WholeMessageProvider, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(WholeMessageTransfer, DeliversTheWholeMessageOrFailsOnBothSides) {
    const MessageCase& c = GetParam();
    std::string message = Pattern(c.messageLength);
    // Bytes past the buffer's length show any write beyond it.
    const std::size_t guard = 16;
    std::vector<char> buffer(static_cast<std::size_t>(c.bufferLength) + guard, '\xAA');
    std::future<int> server = StartReceive(buffer, c.bufferLength);

    bool wineTakesTheResetForAnEnd = c.resetAfterTheWholeBlock && RunningUnderWine();
    EXPECT_EQ(SendWhenListening(&message[0], static_cast<int>(message.size())),
              wineTakesTheResetForAnEnd ? SendSucceeded : c.sendResult);
    ASSERT_EQ(server.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(server.get(), c.receiveResult);
    EXPECT_EQ(reports.Sorted(), wineTakesTheResetForAnEnd ? std::vector<std::string>{tooLong} : Lines(c.reports));

    std::size_t kept = std::min(message.size(), static_cast<std::size_t>(c.bufferLength));
    EXPECT_EQ(received, static_cast<int>(kept));
    EXPECT_TRUE(std::equal(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(kept), buffer.begin()))
        << "the buffer holds the message's first bytes";
    EXPECT_EQ(std::string(buffer.data() + c.bufferLength, guard), std::string(guard, '\xAA'));
    if (c.sendResult == SendSucceeded) {
        EXPECT_EQ(sent, static_cast<int>(message.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeMessageTransfer,
    ::testing::Values(
        // The receive says, as in one receive, that the client sent nothing.
        MessageCase{"Empty", 0, 1024, SendSucceeded, Disconnected, {}},
        MessageCase{"FourBytes", 4, 1024, SendSucceeded, ReceiveSucceeded, {}},
        MessageCase{"ExactlyTheBuffer", 1024, 1024, SendSucceeded, ReceiveSucceeded, {}},
        MessageCase{"OneByteMore", 1025, 1024, SendFailed, ReceiveFailed, {tooLong, senderReset}, true},
        MessageCase{"SixteenMiB", 16u << 20, 16 << 20, SendSucceeded, ReceiveSucceeded, {}},
        MessageCase{"SixteenMiBIntoOneKiB", 16u << 20, 1024, SendFailed, ReceiveFailed, {tooLong, senderReset}}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// --- Against raw peers -----------------------------------------------------------

// A message that comes in two pieces, the second 0.3 s after the first, is
// received whole: the receive waits for the sender's end, not for a pause.
TEST_F(WholeMessageProvider, ReceiveWaitsForTheSendersEndAcrossAPause) {
    std::vector<char> buffer(1024, '\xAA');
    std::future<int> server = StartReceive(buffer, 1024);
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    std::string message = Pattern(1000);
    ASSERT_EQ(send(client.Get(), message.data(), 600, 0), 600);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(send(client.Get(), message.data() + 600, 400, 0), 400);
    ASSERT_EQ(shutdown(client.Get(), SD_SEND), 0);

    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get(), ReceiveSucceeded);
    EXPECT_EQ(received, 1000);
    EXPECT_EQ(std::string(buffer.data(), 1000), message);
    EXPECT_EQ(reports.Sorted(), std::vector<std::string>{});
}

// A message longer than the buffer resets the connection, so that a sender
// that waits for the receiver's end learns that it was not taken. The byte
// past the buffer tells the receiver so before any end of the sender's: the
// sender does not end its side here, as a shutdown after the send would race
// the reset (and fail as not connected when the reset comes first).
TEST_F(WholeMessageProvider, ReceiveOfAMessageTooLongResetsTheConnection) {
    std::vector<char> buffer(16, '\xAA');
    std::future<int> server = StartReceive(buffer, 16);
    RawSocket client = ConnectWithRetry(port);
    ASSERT_TRUE(client.IsValid());
    LimitReceiveWait(client.Get());
    std::string message = Pattern(17);
    ASSERT_EQ(send(client.Get(), message.data(), 17, 0), 17);
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(server.get(), ReceiveFailed);
    EXPECT_EQ(received, 16);

    char next = 0;
    int result = recv(client.Get(), &next, 1, 0);
    if (RunningUnderWine()) {
        // Wine's recv on a reset connection returns 0.
        EXPECT_LE(result, 0);
    } else {
        EXPECT_EQ(result, SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
}

enum class ReceiverEnd { ReadsAllAndCloses, AnswersThenCloses, TakesOneKiBAndResets, ReadsAllAndStaysOpen };

struct ReceiverCase {
    const char* name;
    ReceiverEnd end;
    int timeLimit;
    int sendResult;
    std::vector<std::string> reports;
};

class WholeMessageSendTo : public WholeMessageProvider, public ::testing::WithParamInterface<ReceiverCase> {};

// The send's result says what the receiver did with the block: an orderly
// close after reading it all is success, whatever the receiver sent back; a
// reset is failure; a receiver that never closes runs out the time limit.
TEST_P(WholeMessageSendTo, SucceedsOnlyWhenTheReceiverTookEveryByteAndClosed) {
    const ReceiverCase& c = GetParam();
    sender.SetTimeLimit(c.timeLimit);
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    const std::size_t length = 16u << 20;
    std::future<std::size_t> peer = std::async(std::launch::async, [&listener, &c] {
        RawSocket accepted = AcceptOne(listener);
        LimitReceiveWait(accepted.Get());
        std::string taken;
        if (c.end == ReceiverEnd::TakesOneKiBAndResets) {
            std::vector<char> part(1024);
            int got = 0;
            while (got < 1024) {
                int more = recv(accepted.Get(), part.data() + got, 1024 - got, 0);
                if (more <= 0) {
                    break;
                }
                got += more;
            }
            CloseWithReset(accepted);
            return static_cast<std::size_t>(got);
        }
        if (c.end == ReceiverEnd::AnswersThenCloses) {
            std::string answer(100000, 'a');
            send(accepted.Get(), answer.data(), static_cast<int>(answer.size()), 0);
        }
        taken = ReceiveUntilClosed(accepted.Get());
        if (c.end == ReceiverEnd::ReadsAllAndStaysOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.timeLimit * 3));
        }
        return taken.size();
    });

    std::string block = Pattern(length);
    Stopwatch watch;
    EXPECT_EQ(sender.Send("127.0.0.1", port, &block[0], static_cast<int>(length), false, sent), c.sendResult);
    auto elapsed = watch.Elapsed();
    EXPECT_EQ(reports.Sorted(), Lines(c.reports));
    ASSERT_EQ(peer.wait_for(20s), std::future_status::ready);
    std::size_t taken = peer.get();
    if (c.sendResult == SendSucceeded) {
        EXPECT_EQ(taken, length);
        EXPECT_EQ(sent, static_cast<int>(length));
    }
    if (c.end == ReceiverEnd::ReadsAllAndStaysOpen) {
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.timeLimit) - 16ms);
        EXPECT_LT(elapsed, std::chrono::milliseconds(c.timeLimit * 3));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeMessageSendTo,
    ::testing::Values(
        ReceiverCase{"ReadsAllAndCloses", ReceiverEnd::ReadsAllAndCloses, testTimeLimit, SendSucceeded, {}},
        ReceiverCase{"AnswersThenCloses", ReceiverEnd::AnswersThenCloses, testTimeLimit, SendSucceeded, {}},
        ReceiverCase{"TakesOneKiBAndResets",
                     ReceiverEnd::TakesOneKiBAndResets,
                     testTimeLimit,
                     SendFailed,
                     {ReportLine(WSAECONNRESET, "TCPSocket::Send")}},
        ReceiverCase{"ReadsAllAndStaysOpen",
                     ReceiverEnd::ReadsAllAndStaysOpen,
                     500,
                     SendFailed,
                     {ReportLine(WSAETIMEDOUT, "TCPSocket::Send")}}),
    [](const ::testing::TestParamInfo<ReceiverCase>& info) { return info.param.name; });

// --- Lengths that no call may take ----------------------------------------------

struct NegativeLengthCase {
    const char* name;
    bool isUdp;
    bool wholeMessage;
    std::vector<std::string> reports;
};

class NegativeSendLength : public WholeMessageProvider, public ::testing::WithParamInterface<NegativeLengthCase> {};

// Refused before any socket call, with the same line on every build: nothing
// of the caller's memory reaches the peer.
TEST_P(NegativeSendLength, IsRefusedWithInvalidArgumentAndSendsNothing) {
    const NegativeLengthCase& c = GetParam();
    sender.SetWholeMessage(c.wholeMessage);
    std::vector<char> memory(64 * 1024, 'm');
    if (c.isUdp) {
        int peerPort = 0;
        RawSocket peer = BindOnLoopback(SOCK_DGRAM, peerPort);
        ASSERT_TRUE(peer.IsValid());
        EXPECT_EQ(sender.Send("127.0.0.1", peerPort, memory.data(), -1, true, sent), SendFailed);
        EXPECT_EQ(reports.Sorted(), Lines(c.reports));
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(SendDatagram(peerPort, "end"));
        EXPECT_EQ(ReceiveDatagram(peer.Get()), "end") << "no datagram came before the last one";
        return;
    }
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    std::future<std::string> peer = std::async(std::launch::async, [&listener] {
        RawSocket accepted = AcceptOne(listener);
        LimitReceiveWait(accepted.Get());
        return ReceiveUntilClosed(accepted.Get());
    });
    EXPECT_EQ(sender.Send("127.0.0.1", port, memory.data(), -1, false, sent), SendFailed);
    EXPECT_EQ(reports.Sorted(), Lines(c.reports));
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(peer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(peer.get(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NegativeSendLength,
    ::testing::Values(NegativeLengthCase{"Tcp",
                                         false,
                                         false,
                                         {ReportLine(WSAEINVAL, "TCPSocket::Send"),
                                          ReportLine(WSAENOTSOCK, "TCPSocket::Disconnect")}},
                      NegativeLengthCase{"TcpWholeMessage", false, true, {ReportLine(WSAEINVAL, "TCPSocket::Send")}},
                      NegativeLengthCase{"Udp", true, false, {ReportLine(WSAEINVAL, "UDPSocket::Send")}}),
    [](const ::testing::TestParamInfo<NegativeLengthCase>& info) { return info.param.name; });

// --- The last step before the end: a commit ------------------------------------

// A receive with a commit: the commit runs once the whole message has come
// and while its sender still waits for the end, and what it says is what
// the sender hears.
class CommittedReceive : public WholeMessageProvider {
protected:
    // Takes the pieces, and at the commit notes what it saw then.
    struct Recorder : MessageSink, MessageCommit {
        explicit Recorder(std::future<int>& sending, bool takes) : sending(sending), takes(takes) {}

        bool Take(const char* data, int length) override {
            bytes.append(data, static_cast<std::size_t>(length));
            return true;
        }
        bool Commit() override {
            ++commits;
            bytesAtCommit = bytes.size();
            senderWaitedAtCommit = sending.valid() && sending.wait_for(0s) == std::future_status::timeout;
            return takes;
        }

        std::future<int>& sending;
        bool takes;
        std::string bytes;
        int commits = 0;
        std::size_t bytesAtCommit = 0;
        bool senderWaitedAtCommit = false;
    };

    // Sends `message` from another thread while the receive with a commit
    // that `takes` (or refuses) runs here.
    int Transfer(const std::string& message, bool takes, Recorder*& seen) {
        std::future<int> sending;
        recorder.reset(new Recorder(sending, takes));
        seen = recorder.get();
        sending = std::async(std::launch::async, [&] {
            return SendWhenListening(const_cast<char*>(message.data()), static_cast<int>(message.size()));
        });
        std::vector<char> piece(4096);
        int result = receiver.ReceiveEach(port, piece.data(), static_cast<int>(piece.size()), *recorder,
                                          recorder->bytes.max_size(), count, *recorder);
        EXPECT_EQ(sending.wait_for(20s), std::future_status::ready);
        sendResult = sending.get();
        return result;
    }

    std::unique_ptr<Recorder> recorder;
    StreamCount count;
    int sendResult = -1;
};

TEST_F(CommittedReceive, TheSenderHearsSuccessOnlyAfterTheCommit) {
    std::string message = Pattern(256 * 1024);
    Recorder* seen = nullptr;
    EXPECT_EQ(Transfer(message, true, seen), ReceiveSucceeded);
    EXPECT_EQ(sendResult, SendSucceeded);
    EXPECT_EQ(seen->commits, 1);
    EXPECT_EQ(seen->bytesAtCommit, message.size()) << "the commit came before the whole message";
    EXPECT_TRUE(seen->senderWaitedAtCommit) << "the sender heard the end before the commit";
    EXPECT_EQ(seen->bytes, message);
    EXPECT_FALSE(count.commitRefused);
    EXPECT_TRUE(reports.Sorted().empty());
}

TEST_F(CommittedReceive, ACommitThatRefusesResetsTheSender) {
    std::string message = Pattern(64 * 1024);
    Recorder* seen = nullptr;
    EXPECT_EQ(Transfer(message, false, seen), ReceiveFailed);
    EXPECT_TRUE(count.commitRefused);
    EXPECT_EQ(count.moved, static_cast<long long>(message.size()));
    EXPECT_TRUE(seen->senderWaitedAtCommit);
    // The receiver says nothing (its commit says why); the sender hears the
    // reset. Wine's recv takes a reset after the whole message for an
    // orderly end (see WholeMessageTransfer).
    if (RunningUnderWine()) {
        EXPECT_EQ(sendResult, SendSucceeded);
    } else {
        EXPECT_EQ(sendResult, SendFailed);
        EXPECT_EQ(reports.Sorted(), std::vector<std::string>{senderReset});
    }
}

TEST_F(CommittedReceive, AnEmptyMessageIsCommittedToo) {
    Recorder* seen = nullptr;
    EXPECT_EQ(Transfer(std::string(), true, seen), Disconnected);
    EXPECT_EQ(sendResult, SendSucceeded);
    EXPECT_EQ(seen->commits, 1);
    EXPECT_EQ(seen->bytesAtCommit, 0u);
}

// --- Providers that set nothing ------------------------------------------------

// Two programs that set nothing but a time limit (so that a fault fails the
// test rather than hanging it): a TCP message is whole by default, or both
// sides say that it was not.
class ProvidersThatSetNothing : public WholeMessagePair {};

TEST_F(ProvidersThatSetNothing, MoveAMessageWholeOrFailOnBothSides) {
    struct Case {
        const char* name;
        std::size_t messageLength;
        int bufferLength;
        int sendResult;
        int receiveResult;
    };
    const Case cases[] = {{"1 MiB into 2 MiB", 1u << 20, 2 << 20, SendSucceeded, ReceiveSucceeded},
                          {"2 MiB into 1 MiB", 2u << 20, 1 << 20, SendFailed, ReceiveFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrennicNetworkProvider plainSender;
        DrennicNetworkProvider plainReceiver;
        for (DrennicNetworkProvider* provider : {&plainSender, &plainReceiver}) {
            provider->Initialize();
            provider->SetTimeLimit(timeLimit);
        }
        int casePort = FreePort(SOCK_STREAM);
        ASSERT_GT(casePort, 0);
        std::string message = Pattern(c.messageLength);
        std::vector<char> buffer(static_cast<std::size_t>(c.bufferLength));
        int received = -1;
        std::future<int> receiving = std::async(std::launch::async, [&] {
            return plainReceiver.Receive(casePort, buffer.data(), c.bufferLength, false, received);
        });
        int sent = -1;
        int sendResult = WhenListening([&] {
            return plainSender.Send("127.0.0.1", casePort, message.data(), static_cast<int>(message.size()), false,
                                    sent);
        });
        ASSERT_EQ(receiving.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(receiving.get(), c.receiveResult);
        if (c.sendResult == SendSucceeded) {
            EXPECT_EQ(sendResult, SendSucceeded);
            EXPECT_EQ(sent, static_cast<int>(message.size()));
            EXPECT_EQ(received, static_cast<int>(message.size()));
            EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
        } else {
            // Wine's recv takes a reset that comes after the whole block for
            // an orderly end (see WholeMessageTransfer).
            if (!RunningUnderWine()) {
                EXPECT_EQ(sendResult, SendFailed);
            }
            EXPECT_EQ(received, c.bufferLength);
            std::vector<std::string> lines = reports.Sorted();
            EXPECT_NE(std::find(lines.begin(), lines.end(), tooLong), lines.end());
        }
        reports.Clear();
        plainSender.Shutdown();
        plainReceiver.Shutdown();
    }
}

} // namespace
