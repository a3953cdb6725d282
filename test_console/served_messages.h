#pragma once

#include "drennic_network/sockets/tcp_connection.h"
#include "test_console/command_line.h"
#include "test_console/transfer_report.h"

#include <atomic>
#include <mutex>
#include <string>

// Where the messages of a server that keeps listening go, each whole or
// not at all, from clients served at once on threads of their own. Each
// message is streamed as it comes, never held in memory: with -o FILE into
// a numbered file FILE.N of its own, named (the lowest number from the last
// one used on that names no file) before its client hears that it was
// taken; without -o into an unnamed temporary file, kept aside until the
// message has come whole, then copied to standard output whole, one message
// after another in the order they completed, before its client hears so.
// A message that fails (a reset, longer than -b, a stall beyond -w, a write
// that fails) resets its client and writes nothing of it; its lines name its
// client. A client that sent nothing (a port check) is no message and no
// failure.
class ServedMessages {
public:
    ServedMessages(const ConsoleRequest& request, TransferReport& report);

    ServedMessages(const ServedMessages&) = delete;
    ServedMessages& operator=(const ServedMessages&) = delete;

    // Receives the `number`th client's message from `connection`, ends the
    // connection, and says what became of it. Safe on many threads at once.
    void Take(TCPConnection& connection, long long number);
    // A client that is not served at all, reset, and `why`.
    void Refused(long long number, const std::string& why);

    long long Whole() const { return whole; }
    long long Failed() const { return failed; }
    // Standard output took a message in part: it takes no more.
    bool OutputFailed() const { return outputFailed; }

private:
    // Each returns the connection's result and leaves why it failed, when
    // the console has words for it, in `problem`.
    int TakeIntoFile(TCPConnection& connection, StreamCount& count, std::string& problem);
    int TakeToStandardOutput(TCPConnection& connection, StreamCount& count, std::string& problem);
    // Copies a message kept aside to standard output, as -x or the terminal
    // asks: false when standard output did not take all of it.
    bool CopyToStandardOutput(class SetAsideFile& aside, std::string& problem);

    const ConsoleRequest& request;
    TransferReport& report;
    // One message at a time is named (the numbers stay in completion order)
    // or copied to standard output (no two are mixed).
    std::mutex outputMutex;
    long long nextNumber = 1;
    std::atomic<long long> whole{0};
    std::atomic<long long> failed{0};
    std::atomic<bool> outputFailed{false};
};
