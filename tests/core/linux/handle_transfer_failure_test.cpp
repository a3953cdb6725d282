// A streamed send (sendfile from a file, splice from a pipe) fails on the
// socket's side with the number that send gives in the same state: it reads
// the same socket table and goes through the same translation.

#include "support/winsock_api.h"
#include "support/loopback_peer.h"
#include "drennic_network/core/handle_transfer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int sourceBytes = 4096;

// A source of `sourceBytes` bytes, read from its start: a regular file
// (sendfile) or a pipe (splice). Closed with the object.
class Source {
public:
    explicit Source(bool regularFile) {
        const std::string bytes(sourceBytes, 'x');
        if (regularFile) {
            file = std::tmpfile();
            if (file != nullptr) {
                descriptor = fileno(file);
                ok = write(descriptor, bytes.data(), bytes.size()) == sourceBytes
                     && lseek(descriptor, 0, SEEK_SET) == 0;
            }
        } else {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) == 0) {
                descriptor = ends[0];
                writeEnd = ends[1];
                ok = write(writeEnd, bytes.data(), bytes.size()) == sourceBytes;
            }
        }
    }
    ~Source() {
        if (file != nullptr) {
            std::fclose(file);
        } else if (descriptor >= 0) {
            close(descriptor);
            close(writeEnd);
        }
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    int descriptor = -1;
    bool ok = false;

private:
    std::FILE* file = nullptr;
    int writeEnd = -1;
};

void ShutDownOwnSending(LoopbackConnection& connection) {
    ASSERT_EQ(shutdown(connection.client.Get(), SD_SEND), 0);
}

void ResetByPeer(LoopbackConnection& connection) {
    CloseWithReset(connection.server);
}

struct FailureCase {
    const char* name;
    bool regularFile;
    void (*spoil)(LoopbackConnection&);
    int expectedError;
};

class StreamedSendFailure : public ::testing::TestWithParam<FailureCase> {};

// One byte a step, a bounded number of steps: a peer's reset may reach the
// socket only after the first bytes went out.
TEST_P(StreamedSendFailure, GivesTheNumberSendGives) {
    const FailureCase& c = GetParam();
    Source source(c.regularFile);
    ASSERT_TRUE(source.ok);
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    ASSERT_NO_FATAL_FAILURE(c.spoil(connection));

    HandleTransfer transfer;
    long long step = 0;
    int error = 0;
    for (int count = 0; count < sourceBytes && step != SOCKET_ERROR; ++count) {
        step = transfer.SendStep(connection.client.Get(), source.descriptor, 1, true, error);
        ASSERT_NE(step, 0) << "the source ended before the send failed";
    }
    ASSERT_EQ(step, SOCKET_ERROR);
    EXPECT_EQ(error, c.expectedError);
    EXPECT_EQ(WSAGetLastError(), c.expectedError);
    EXPECT_EQ(transfer.HandleError(), 0) << "the socket failed, not the source";

    const char byte = 'x';
    EXPECT_EQ(send(connection.client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), c.expectedError) << "send in the same state";
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedSendFailure,
                         ::testing::Values(FailureCase{"FileAfterOwnShutdown", true, ShutDownOwnSending, 10058},
                                           FailureCase{"PipeAfterOwnShutdown", false, ShutDownOwnSending, 10058},
                                           FailureCase{"FileToResetPeer", true, ResetByPeer, 10054},
                                           FailureCase{"PipeToResetPeer", false, ResetByPeer, 10054}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
