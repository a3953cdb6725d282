#include "test_console/command_roles.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "test_console/binary_output.h"
#include "test_console/commit_step.h"
#include "test_console/concurrent_server.h"
#include "test_console/console_message.h"
#include "test_console/escaped_output.h"
#include "test_console/hex_output.h"
#include "test_console/message_file.h"
#include "test_console/message_memory.h"
#include "test_console/message_source.h"
#include "test_console/output_file.h"
#include "test_console/output_written.h"
#include "test_console/quoted_argument.h"
#include "test_console/received_text.h"
#include "test_console/role_message.h"
#include "test_console/served_messages.h"
#include "test_console/standard_streams.h"
#include "test_console/terminal.h"
#include "test_console/transfer_report.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The provider tells `report` of the transfer's steps while this lives,
// when it has something to say of them: a transfer nobody watches makes the
// calls it always made.
class ObservedBy {
public:
    explicit ObservedBy(TransferReport& report) {
        if (report.Watches()) {
            networkProvider.SetObserver(&report);
        }
    }
    ~ObservedBy() { networkProvider.SetObserver(nullptr); }

    ObservedBy(const ObservedBy&) = delete;
    ObservedBy& operator=(const ObservedBy&) = delete;
};

// -s: the one local address of the transfers to come, checked before any
// traffic; false after its report line.
bool UseLocalAddress(const ConsoleRequest& request) {
    return networkProvider.SetLocalAddress(request.localAddress.c_str());
}

// The steps of a server that keeps listening, on its accepting thread: that
// it listens, and whom each client is by its number.
class ServerSteps : public TransferObserver {
public:
    ServerSteps(TransferReport& report, const ConcurrentServer& server) : report(report), server(server) {}

    void Waiting(int port, bool isUdp) override { report.Waiting(port, isUdp); }
    void HeardFrom(const char* address, int port, bool /*isUdp*/) override {
        report.ClientHeardFrom(server.NextClient(), address, port);
    }

private:
    TransferReport& report;
    const ConcurrentServer& server;
};

std::string Seconds(int count) {
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

// The layer reports no failure of a datagram receive, so the console says
// what went wrong in its place.
void ExplainFailedDatagram(const ConsoleRequest& request, std::size_t bufferLength, int received) {
    if (received > 0) {
        WriteConsoleMessage("a datagram longer than the buffer of " + std::to_string(bufferLength)
                            + " bytes came: only its first " + std::to_string(received) + " are printed");
    } else if (request.timeLimitSeconds > 0) {
        WriteConsoleMessage("no datagram came within " + Seconds(request.timeLimitSeconds));
    } else {
        WriteConsoleMessage("no datagram could be received");
    }
}

// The longest file that a UDP client reads for its datagram: the most the
// datagram send's int length holds. A longer datagram fails at the send.
constexpr long long maxDatagramFileLength = 2147483647;

// The largest UDP datagram: 65535 bytes less the IP and UDP headers, of
// IPv4 (65507) or, for a server that may hear IPv6, of IPv6 (65527).
long long LargestDatagram(AddressFamily family) {
    return family == AddressFamily::IPv4 ? 65507 : 65527;
}

// A TCP message from a file or standard input, streamed as it is read: the
// file is opened before any socket is made, and never held whole.
int StreamFileToServer(const ConsoleRequest& request) {
    MessageSource source;
    std::string problem;
    // Each system fails a directory in its own way (Linux opens it and fails
    // the read, Windows denies it), so it is named for what it is.
    std::error_code kindUnknown;
    if (request.file != "-" && std::filesystem::is_directory(request.file, kindUnknown)) {
        WriteConsoleMessage("cannot read " + QuotedArgument(request.file) + ": it is a directory");
        return 1;
    }
    if (!source.Open(request.file, problem)) {
        WriteConsoleMessage(problem);
        return 1;
    }
    TransferReport report(request.verbose, StandardErrorIsTerminal());
    ObservedBy observed(report);
    if (!UseLocalAddress(request)) {
        return 1;
    }
    StreamCount count;
    int result = networkProvider.SendFrom(request.host.c_str(), request.port, source.Handle(), count);
    report.ClearProgress();
    std::string name = request.file == "-" ? "standard input" : QuotedArgument(request.file);
    if (count.handleError != 0) {
        WriteConsoleMessage("cannot read " + name + ": " + SystemWords(count.handleError));
    } else if (count.sourceCut) {
        WriteConsoleMessage("cannot send " + name + ": it became shorter while it was sent, ending after "
                            + std::to_string(count.moved) + " bytes; the server was reset");
    }
    bool succeeded = result == SendSucceeded;
    // A source sent to its end has a length: all of it went out.
    report.ClientOutcome(succeeded, count.moved, count.sourceSent ? count.moved : -1, request.host, request.port,
                         false);
    return succeeded ? 0 : 1;
}

} // namespace

int RunPortCheckRole(const ConsoleRequest& request) {
    TransferReport report(request.verbose, false);
    ObservedBy observed(report);
    if (!UseLocalAddress(request)) {
        return 1;
    }
    // -z FIRST-LAST: each port in turn, as nc does; 0 when any answered.
    bool anyAnswered = false;
    int last = request.lastPort > request.port ? request.lastPort : request.port;
    for (int port = request.port; port <= last; ++port) {
        bool answered = networkProvider.ProbePort(request.host.c_str(), port) == ConnectSucceeded;
        report.PortCheckOutcome(answered, request.host, port);
        anyAnswered = anyAnswered || answered;
    }
    return anyAnswered ? 0 : 1;
}

int RunKeepListeningRole(const ConsoleRequest& request) {
    if (request.hasOutput) {
        // A target that cannot be one is refused before any client comes.
        OutputFile first(request.output);
        std::string problem;
        if (!first.OpenNumbered(1, problem)) {
            WriteConsoleMessage(problem);
            return 1;
        }
    }
    // Clients served at once have no one progress line to share.
    TransferReport report(request.verbose, false);
    if (!UseLocalAddress(request)) {
        return 1;
    }
    TCPServer listening(request.port, request.family);
    if (!request.localAddress.empty() && !listening.SetLocalAddress(request.localAddress.c_str())) {
        return 1;
    }
    listening.SetTimeLimit(request.timeLimitSeconds * 1000);
    listening.SetWholeMessage(true);
    ServedMessages messages(request, report);
    bool listened = false;
    {
        BinaryOutput binary;
        ConsoleUtf8Output utf8;
        ConcurrentServer server(listening, request.maxConnections, messages);
        ServerSteps steps(report, server);
        if (request.verbose) {
            listening.SetObserver(&steps);
        }
        listened = server.Serve();
        listening.SetObserver(nullptr);
    }
    if (!listened) {
        return 1;
    }
    report.ServedOutcome(messages.Whole(), messages.Failed());
    if (messages.OutputFailed()) {
        return 1;
    }
    return messages.Whole() > 0 && messages.Failed() == 0 ? 0 : 1;
}

int RunClientRole(const ConsoleRequest& request) {
    if (request.hasFile && !request.isUdp) {
        return StreamFileToServer(request);
    }
    // A datagram is read whole before any socket is made.
    MessageMemory file;
    std::vector<char> text;
    char* message = nullptr;
    std::size_t length = 0;
    if (request.hasFile) {
        std::string problem;
        if (!ReadMessageFile(request.file, static_cast<std::size_t>(maxDatagramFileLength), file, length, problem)) {
            WriteConsoleMessage(problem);
            return 1;
        }
        message = file.Data();
    } else {
        if (request.hasMessage) {
            text.assign(request.message.begin(), request.message.end());
        } else {
            std::int32_t payload = clientPayload;
            text.resize(sizeof(payload));
            std::memcpy(text.data(), &payload, sizeof(payload));
        }
        message = text.data();
        length = text.size();
    }

    TransferReport report(request.verbose, StandardErrorIsTerminal());
    ObservedBy observed(report);
    if (!UseLocalAddress(request)) {
        return 1;
    }
    const char* address = request.host.c_str();
    // A UDP send goes to numeric text; a TCP connect resolves names itself
    // and tries each address.
    // Room for the longest address with its scope: INET6_ADDRSTRLEN (46)
    // and "%" with up to ten digits.
    char resolved[57];
    int sent = 0;
    bool succeeded = false;
    if (!request.isUdp || networkProvider.ResolveAddress(address, resolved, static_cast<int>(sizeof(resolved)))) {
        if (request.isUdp) {
            address = resolved;
        }
        int result = networkProvider.Send(address, request.port, message, static_cast<int>(length), request.isUdp,
                                          sent);
        succeeded = result == SendSucceeded;
    }
    report.ClientOutcome(succeeded, sent, static_cast<long long>(length), request.host, request.port, request.isUdp);
    return succeeded ? 0 : 1;
}

namespace {

// A TCP message written as it arrives: into the temporary file of -o, or to
// standard output, unchanged through its handle when it is a pipe or a file,
// escaped (or as hex with -x) through std::cout at a terminal. At most -b
// bytes; the memory is the same whatever the length.
int StreamMessageFromClient(const ConsoleRequest& request) {
    std::string problem;
    OutputFile file(request.output);
    if (request.hasOutput && !file.Open(problem)) {
        WriteConsoleMessage(problem);
        return 1;
    }
    TransferReport report(request.verbose, StandardErrorIsTerminal());
    if (!UseLocalAddress(request)) {
        return 1;
    }
    StreamCount count;
    int result = 0;
    bool written = true;
    const bool shown = !request.hasOutput && (request.showHex || StandardOutputIsTerminal());
    {
        ObservedBy observed(report);
        if (!shown) {
            NativeHandle target = request.hasOutput ? file.Handle() : StandardOutputHandle();
            CommitStep commit([&] { return !request.hasOutput || file.Commit(problem); });
            result = networkProvider.ReceiveInto(request.port, target, request.bufferLength, count, commit);
            written = count.handleError == 0;
        } else {
            BinaryOutput binary;
            ConsoleUtf8Output utf8;
            std::vector<char> piece(64 * 1024);
            EscapedOutput escaped(std::cout, StandardOutputText());
            HexOutput hex(std::cout);
            MessageSink& sink = request.showHex ? static_cast<MessageSink&>(hex) : escaped;
            auto finish = [&] { return request.showHex ? hex.Finish() : escaped.Finish(); };
            CommitStep commit(finish);
            result = networkProvider.ReceiveEach(request.port, piece.data(), static_cast<int>(piece.size()), sink,
                                                 request.bufferLength, count, commit);
            // What came of a failed message is shown to its last byte too.
            written = !count.sinkRefused && !count.commitRefused && (commit.committed || finish());
        }
    }
    report.ClearProgress();
    if (!written) {
        std::string where = request.hasOutput ? QuotedArgument(request.output) : "standard output";
        std::string why = count.handleError != 0 ? ": " + SystemWords(count.handleError) : "";
        WriteConsoleMessage("cannot write the message to " + where + why);
        return 1;
    }
    if (count.commitRefused) {
        WriteConsoleMessage(problem);
        return 1;
    }
    // An empty message, ended in order, is a message too.
    bool whole = result == ReceiveSucceeded || result == Disconnected;
    report.ServerOutcome(whole, count.moved);
    return whole ? 0 : 1;
}

} // namespace

int RunServerRole(const ConsoleRequest& request) {
    if (!request.isUdp) {
        return StreamMessageFromClient(request);
    }
    // A datagram comes whole into one buffer: the largest datagram at most.
    long long longest = LargestDatagram(request.family);
    MessageMemory buffer;
    std::size_t length = static_cast<std::size_t>(request.bufferLength < longest ? request.bufferLength : longest);
    if (!buffer.Reserve(length, 0)) {
        WriteConsoleMessage("no memory for a buffer of " + std::to_string(length) + " bytes");
        return 1;
    }
    int received = 0;
    TransferReport report(request.verbose, StandardErrorIsTerminal());
    if (!UseLocalAddress(request)) {
        return 1;
    }
    int result = 0;
    {
        ObservedBy observed(report);
        result = networkProvider.Receive(request.port, buffer.Data(), static_cast<int>(length), true, received);
    }
    report.ClearProgress();
    if (request.isUdp && result == ReceiveFailed) {
        ExplainFailedDatagram(request, length, received);
    }

    // What the buffer holds is printed even when the receive failed on a
    // message too long for it: those are the bytes that arrived.
    bool written = true;
    if (request.showHex) {
        BinaryOutput binary;
        HexOutput hex(std::cout);
        written = (received == 0 || hex.Take(buffer.Data(), received)) && hex.Finish();
    } else {
        BinaryOutput binary;
        ConsoleUtf8Output utf8;
        WriteReceivedBytes(std::cout, buffer.Data(), static_cast<std::size_t>(received), StandardOutputText());
        written = OutputWrittenWhole(std::cout);
    }
    if (!written) {
        WriteConsoleMessage("cannot write the message to standard output");
        return 1;
    }
    report.ServerOutcome(result == ReceiveSucceeded, received);
    // An empty datagram is a message too.
    return result == ReceiveSucceeded ? 0 : 1;
}
