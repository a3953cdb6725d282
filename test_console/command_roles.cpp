#include "test_console/command_roles.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "test_console/binary_output.h"
#include "test_console/console_message.h"
#include "test_console/message_file.h"
#include "test_console/message_memory.h"
#include "test_console/received_text.h"
#include "test_console/role_message.h"
#include "test_console/terminal.h"
#include "test_console/transfer_report.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void WriteHexPairs(std::ostream& out, const char* data, int length) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (i > 0) {
            out.put(' ');
        }
        out.put(digits[byte >> 4]);
        out.put(digits[byte & 0x0f]);
    }
    out << std::endl;
}

// Whether everything written to standard output has reached it: a full
// device, a closed output or a pipe whose reader has gone fail the write or
// the flush.
bool OutputWrittenWhole() {
    std::cout.flush();
    bool flushed = std::fflush(stdout) == 0;
    return std::cout.good() && flushed && std::ferror(stdout) == 0;
}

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
    ~ObservedBy() {
        networkProvider.SetObserver(nullptr);
    }

    ObservedBy(const ObservedBy&) = delete;
    ObservedBy& operator=(const ObservedBy&) = delete;
};

// -s: the one local address of the transfers to come, checked before any
// traffic; false after its report line.
bool UseLocalAddress(const ConsoleRequest& request) {
    return networkProvider.SetLocalAddress(request.localAddress.c_str());
}

// Writes one message as -x or plain bytes asks: false when standard output
// did not take it.
bool WriteMessage(const ConsoleRequest& request, const char* data, int length) {
    if (request.showHex) {
        if (length > 0) {
            WriteHexPairs(std::cout, data, length);
        }
    } else {
        WriteReceivedBytes(std::cout, data, static_cast<std::size_t>(length), StandardOutputText());
    }
    return OutputWrittenWhole();
}

// Each client's message of a server that keeps listening: a whole one goes
// to standard output at once, after the last, before the next client is
// taken, so that no two are mixed; a failed one (its report lines are out)
// is left out, and the server goes on. A client that sent nothing (a port
// check) is no message and no failure.
class MessagesToOutput : public MessageHandler {
public:
    MessagesToOutput(const ConsoleRequest& request, TransferReport& report) : request(request), report(report) {}

    bool Handle(int result, const char* data, int received) override {
        report.ClearProgress();
        ++clients;
        report.ClientMessageOutcome(clients, result, received);
        if (result == ReceiveSucceeded) {
            if (!WriteMessage(request, data, received)) {
                outputFailed = true;
                return false;
            }
            ++whole;
        } else if (result != Disconnected) {
            ++failed;
        }
        return true;
    }

    long long whole = 0;
    long long failed = 0;
    bool outputFailed = false;

private:
    const ConsoleRequest& request;
    TransferReport& report;
    long long clients = 0;
};

std::string Seconds(int count) {
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

// The layer reports no failure of a datagram receive, so the console says
// what went wrong in its place.
void ExplainFailedDatagram(const ConsoleRequest& request, int received) {
    if (received > 0) {
        WriteConsoleMessage("a datagram longer than the buffer of " + std::to_string(request.bufferLength)
                            + " bytes came: only its first " + std::to_string(received) + " are printed");
    } else if (request.timeLimitSeconds > 0) {
        WriteConsoleMessage("no datagram came within " + Seconds(request.timeLimitSeconds));
    } else {
        WriteConsoleMessage("no datagram could be received");
    }
}

} // namespace

int RunPortCheckRole(const ConsoleRequest& request) {
    TransferReport report(request.verbose, false);
    ObservedBy observed(report);
    if (!UseLocalAddress(request)) {
        return 1;
    }
    bool answered = networkProvider.ProbePort(request.host.c_str(), request.port) == ConnectSucceeded;
    report.PortCheckOutcome(answered, request.host, request.port);
    return answered ? 0 : 1;
}

int RunKeepListeningRole(const ConsoleRequest& request) {
    MessageMemory buffer;
    std::size_t length = static_cast<std::size_t>(request.bufferLength);
    if (!buffer.Reserve(length, 0)) {
        WriteConsoleMessage("no memory for a buffer of " + std::to_string(length) + " bytes");
        return 1;
    }
    TransferReport report(request.verbose, StandardErrorIsTerminal());
    if (!UseLocalAddress(request)) {
        return 1;
    }
    MessagesToOutput messages(request, report);
    {
        ObservedBy observed(report);
        BinaryOutput binary;
        ConsoleUtf8Output utf8;
        networkProvider.ServeMessages(request.port, buffer.Data(), request.bufferLength, messages);
    }
    report.ClearProgress();
    if (messages.outputFailed) {
        WriteConsoleMessage("cannot write the message to standard output");
        return 1;
    }
    report.ServedOutcome(messages.whole, messages.failed);
    return messages.whole > 0 && messages.failed == 0 ? 0 : 1;
}

int RunClientRole(const ConsoleRequest& request) {
    // The message is read whole before any socket is made.
    MessageMemory file;
    std::vector<char> text;
    char* message = nullptr;
    std::size_t length = 0;
    if (request.hasFile) {
        std::string problem;
        if (!ReadMessageFile(request.file, static_cast<std::size_t>(CommandLine::maxBlockLength), file, length,
                             problem)) {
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
        int result =
            networkProvider.Send(address, request.port, message, static_cast<int>(length), request.isUdp, sent);
        succeeded = result == SendSucceeded;
    }
    report.ClientOutcome(succeeded, sent, static_cast<long long>(length), request.host, request.port, request.isUdp);
    return succeeded ? 0 : 1;
}

int RunServerRole(const ConsoleRequest& request) {
    MessageMemory buffer;
    std::size_t length = static_cast<std::size_t>(request.bufferLength);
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
        result = networkProvider.Receive(request.port, buffer.Data(), request.bufferLength, request.isUdp, received);
    }
    report.ClearProgress();
    if (request.isUdp && result == ReceiveFailed) {
        ExplainFailedDatagram(request, received);
    }

    // What the buffer holds is printed even when the receive failed on a
    // message too long for it: those are the bytes that arrived.
    bool written = true;
    if (request.showHex) {
        if (received > 0) {
            WriteHexPairs(std::cout, buffer.Data(), received);
        }
        written = OutputWrittenWhole();
    } else {
        BinaryOutput binary;
        ConsoleUtf8Output utf8;
        WriteReceivedBytes(std::cout, buffer.Data(), static_cast<std::size_t>(received), StandardOutputText());
        written = OutputWrittenWhole();
    }
    if (!written) {
        WriteConsoleMessage("cannot write the message to standard output");
        return 1;
    }
    report.ServerOutcome(result == ReceiveSucceeded, received);
    return result == ReceiveSucceeded && received > 0 ? 0 : 1;
}
