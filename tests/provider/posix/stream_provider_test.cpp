// Streamed TCP messages through the provider on Linux, between descriptors
// of every kind the layer treats apart: a regular file (sendfile; splice
// through the layer's own pipe), a pipe (splice), and what takes neither (a
// socket as the source, a file opened for appending as the target, both
// through the buffer). The bytes arrive in order, whole; a message longer
// than the limit, a target that fails and a sink that refuses each end the
// receive and reset the sender.

#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/network_result.h"
#include "support/byte_pattern.h"
#include "support/loopback_peer.h"
#include "support/whole_message_pair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string ReadAll(int descriptor) {
    std::string bytes;
    char block[65536];
    for (;;) {
        ssize_t got = read(descriptor, block, sizeof(block));
        if (got <= 0) {
            return bytes;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

// A file in the temporary folder, removed at the end; `flags` as open's.
class ScratchFile {
public:
    explicit ScratchFile(int flags = 0) {
        char name[] = "/tmp/drennic-stream-XXXXXX";
        descriptor = mkstemp(name);
        path = name;
        if (flags != 0) {
            close(descriptor);
            descriptor = open(path.c_str(), O_RDWR | flags);
        }
    }
    ~ScratchFile() {
        close(descriptor);
        unlink(path.c_str());
    }
    std::string Contents() const {
        int reading = open(path.c_str(), O_RDONLY);
        std::string bytes = ReadAll(reading);
        close(reading);
        return bytes;
    }

    int descriptor = -1;
    std::string path;
};

enum class Source { RegularFile, Pipe, Socket };
enum class Target { RegularFile, Pipe, AppendedFile };

struct StreamCase {
    const char* name;
    Source source;
    Target target;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamedProvider : public WholeMessagePair {
protected:
    int SendWhenListening(NativeHandle source) {
        return WhenListening([&] { return sender.SendFrom("127.0.0.1", port, source, sent); });
    }

    StreamCount sent;
    StreamCount received;
};

class StreamedKinds : public StreamedProvider, public ::testing::WithParamInterface<StreamCase> {};

// Past the sender's 8 MiB step and the receiver's 1 MiB one, and odd.
TEST_P(StreamedKinds, MovesEveryByteInOrder) {
    const StreamCase& c = GetParam();
    const std::string message = Pattern((9u << 20) + 7);

    ScratchFile sourceFile;
    int sourcePipe[2] = {-1, -1};
    int sourcePair[2] = {-1, -1};
    std::thread feeder;
    int source = -1;
    if (c.source == Source::RegularFile) {
        ASSERT_TRUE(WriteAll(sourceFile.descriptor, message));
        lseek(sourceFile.descriptor, 0, SEEK_SET);
        source = sourceFile.descriptor;
    } else if (c.source == Source::Pipe) {
        ASSERT_EQ(pipe(sourcePipe), 0);
        source = sourcePipe[0];
        feeder = std::thread([&] {
            WriteAll(sourcePipe[1], message);
            close(sourcePipe[1]);
        });
    } else {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sourcePair), 0);
        source = sourcePair[0];
        feeder = std::thread([&] {
            WriteAll(sourcePair[1], message);
            close(sourcePair[1]);
        });
    }

    ScratchFile targetFile(c.target == Target::AppendedFile ? O_APPEND : 0);
    int targetPipe[2] = {-1, -1};
    std::future<std::string> drained;
    int target = targetFile.descriptor;
    if (c.target == Target::Pipe) {
        ASSERT_EQ(pipe(targetPipe), 0);
        target = targetPipe[1];
        drained = std::async(std::launch::async, [&] { return ReadAll(targetPipe[0]); });
    }

    std::future<int> receiving = std::async(std::launch::async, [&] {
        int result = receiver.ReceiveInto(port, target, 1LL << 40, received);
        if (c.target == Target::Pipe) {
            close(targetPipe[1]);
        }
        return result;
    });
    EXPECT_EQ(SendWhenListening(source), SendSucceeded);
    ASSERT_EQ(receiving.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(receiving.get(), ReceiveSucceeded);
    if (feeder.joinable()) {
        feeder.join();
    }
    std::string arrived = c.target == Target::Pipe ? drained.get() : targetFile.Contents();
    EXPECT_EQ(sent.moved, static_cast<long long>(message.size()));
    EXPECT_EQ(received.moved, static_cast<long long>(message.size()));
    EXPECT_EQ(sent.handleError, 0);
    EXPECT_EQ(received.handleError, 0);
    EXPECT_TRUE(arrived == message) << arrived.size() << " bytes arrived of " << message.size();
    EXPECT_EQ(reports.Sorted(), std::vector<std::string>());
    for (int descriptor : {sourcePipe[0], sourcePair[0], targetPipe[0]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedKinds,
                         ::testing::Values(StreamCase{"FileToFile", Source::RegularFile, Target::RegularFile},
                                           StreamCase{"FileToPipe", Source::RegularFile, Target::Pipe},
                                           StreamCase{"PipeToFile", Source::Pipe, Target::RegularFile},
                                           StreamCase{"PipeToPipe", Source::Pipe, Target::Pipe},
                                           StreamCase{"SocketToAppendedFile", Source::Socket, Target::AppendedFile},
                                           StreamCase{"FileToAppendedFile", Source::RegularFile, Target::AppendedFile}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// One byte more than the limit: the first `limit` bytes are written, the
// receive fails as too long, and the sender hears the reset.
TEST_F(StreamedProvider, AMessageLongerThanTheLimitFailsOnBothSides) {
    const std::string message = Pattern(1 << 20);
    ScratchFile source;
    ASSERT_TRUE(WriteAll(source.descriptor, message));
    lseek(source.descriptor, 0, SEEK_SET);
    ScratchFile target;
    const long long limit = (1 << 20) - 1;
    std::future<int> receiving = std::async(
        std::launch::async, [&] { return receiver.ReceiveInto(port, target.descriptor, limit, received); });
    EXPECT_EQ(SendWhenListening(source.descriptor), SendFailed);
    ASSERT_EQ(receiving.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(receiving.get(), ReceiveFailed);
    EXPECT_EQ(received.moved, limit);
    EXPECT_TRUE(target.Contents() == message.substr(0, static_cast<std::size_t>(limit)));
    EXPECT_EQ(reports.Sorted(), (std::vector<std::string>{"Winsock Error: 10040 from TCPSocket::Receive\n",
                                                          "Winsock Error: 10054 from TCPSocket::Send\n"}));
}

// A sink that takes the first piece only.
class FirstPieceOnly : public MessageSink {
public:
    bool Take(const char* data, int length) override {
        taken.append(data, static_cast<std::size_t>(length));
        return ++pieces == 1;
    }
    std::string taken;
    int pieces = 0;
};

// The receive's own side failing (a pipe whose reader has gone, a sink that
// refuses) says so in the count, with no report line of its own; the
// sender's whole-message send is reset.
TEST_F(StreamedProvider, ATargetOrSinkThatFailsEndsTheReceive) {
    const std::string message = Pattern(4 << 20);
    for (bool throughSink : {false, true}) {
        SCOPED_TRACE(throughSink ? "sink" : "pipe without a reader");
        port = FreePort(SOCK_STREAM);
        ScratchFile source;
        ASSERT_TRUE(WriteAll(source.descriptor, message));
        lseek(source.descriptor, 0, SEEK_SET);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        FirstPieceOnly sink;
        std::vector<char> piece(4096);
        std::future<int> receiving = std::async(std::launch::async, [&] {
            return throughSink ? receiver.ReceiveEach(port, piece.data(), static_cast<int>(piece.size()), sink,
                                                      1LL << 40, received)
                               : receiver.ReceiveInto(port, ends[1], 1LL << 40, received);
        });
        EXPECT_EQ(SendWhenListening(source.descriptor), SendFailed);
        ASSERT_EQ(receiving.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(receiving.get(), ReceiveFailed);
        close(ends[1]);
        EXPECT_EQ(received.handleError, throughSink ? 0 : EPIPE);
        EXPECT_EQ(received.sinkRefused, throughSink);
        if (throughSink) {
            EXPECT_EQ(sink.pieces, 2);
            EXPECT_TRUE(sink.taken == message.substr(0, sink.taken.size()));
        }
        EXPECT_EQ(reports.Sorted(), std::vector<std::string>{"Winsock Error: 10054 from TCPSocket::Send\n"});
        reports.Clear();
    }
}

} // namespace
