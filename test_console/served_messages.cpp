#include "test_console/served_messages.h"

#include "test_console/commit_step.h"

#include "drennic_network/core/network_result.h"
#include "test_console/console_message.h"
#include "test_console/escaped_output.h"
#include "test_console/hex_output.h"
#include "test_console/output_file.h"
#include "test_console/quoted_argument.h"
#include "test_console/set_aside_file.h"
#include "test_console/terminal.h"

#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The piece of a copy to standard output: one at a time, whatever the
// number of clients.
constexpr std::size_t copyPiece = 64 * 1024;

} // namespace

ServedMessages::ServedMessages(const ConsoleRequest& request, TransferReport& report)
    : request(request), report(report) {}

void ServedMessages::Take(TCPConnection& connection, long long number) {
    TransferReport::NameThisThreadsClient(number);
    StreamCount count;
    std::string problem;
    int result = request.hasOutput ? TakeIntoFile(connection, count, problem)
                                   : TakeToStandardOutput(connection, count, problem);
    // Ended before the lines, so that its client learns at once.
    connection.Close();
    std::string client = "client " + std::to_string(number) + ": ";
    if (!problem.empty()) {
        WriteConsoleMessage(client + problem);
    }
    report.ClientMessageOutcome(number, result, count.moved);
    if (result == ReceiveSucceeded) {
        ++whole;
    } else if (result != Disconnected) {
        ++failed;
    }
}

void ServedMessages::Refused(long long number, const std::string& why) {
    WriteConsoleMessage("client " + std::to_string(number) + ": " + why + "; it was reset");
    ++failed;
}

int ServedMessages::TakeIntoFile(TCPConnection& connection, StreamCount& count, std::string& problem) {
    OutputFile file(request.output);
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        opened = file.OpenNumbered(nextNumber, problem);
    }
    if (!opened) {
        return ReceiveFailed;
    }
    // The file is made, named and removed under the lock: a hidden one's
    // name is armed for removal on an interrupt in one table for all.
    CommitStep commit([&] {
        std::lock_guard<std::mutex> lock(outputMutex);
        // An empty message is a port check: no file of its own.
        if (count.moved == 0) {
            file.Discard();
            return true;
        }
        if (!file.Commit(problem)) {
            return false;
        }
        nextNumber = file.CommittedNumber() + 1;
        return true;
    });
    int result = connection.ReceiveInto(file.Handle(), request.bufferLength, count, commit);
    if (count.handleError != 0) {
        problem = "cannot write " + QuotedArgument(request.output) + ": " + SystemWords(count.handleError);
    }
    if (result != ReceiveSucceeded) {
        std::lock_guard<std::mutex> lock(outputMutex);
        file.Discard();
    }
    return result;
}

int ServedMessages::TakeToStandardOutput(TCPConnection& connection, StreamCount& count, std::string& problem) {
    SetAsideFile aside;
    if (!aside.Open(problem)) {
        return ReceiveFailed;
    }
    CommitStep commit([&] { return count.moved == 0 || CopyToStandardOutput(aside, problem); });
    int result = connection.ReceiveInto(aside.Handle(), request.bufferLength, count, commit);
    if (count.handleError != 0) {
        problem = "cannot keep the message aside: " + SystemWords(count.handleError);
    }
    return result;
}

bool ServedMessages::CopyToStandardOutput(SetAsideFile& aside, std::string& problem) {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (outputFailed) {
        problem = "standard output takes no more messages";
        return false;
    }
    int readError = 0;
    int writeError = 0;
    bool copied = false;
    if (request.showHex || StandardOutputIsTerminal()) {
        std::vector<char> piece(copyPiece);
        EscapedOutput escaped(std::cout, StandardOutputText());
        HexOutput hex(std::cout);
        MessageSink& sink = request.showHex ? static_cast<MessageSink&>(hex) : escaped;
        copied = aside.ReadBack(
            piece.data(), piece.size(),
            [&](const char* data, std::size_t length) { return sink.Take(data, static_cast<int>(length)); }, readError);
        copied = (request.showHex ? hex.Finish() : escaped.Finish()) && copied;
    } else {
        copied = aside.CopyToStandardOutput(readError, writeError);
    }
    if (readError != 0) {
        problem = "cannot read the message kept aside: " + SystemWords(readError);
        return false;
    }
    if (!copied) {
        outputFailed = true;
        problem = "cannot write the message to standard output"
                  + (writeError != 0 ? ": " + SystemWords(writeError) : std::string());
    }
    return copied;
}
