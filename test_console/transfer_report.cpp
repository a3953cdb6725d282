#include "test_console/transfer_report.h"

#include "drennic_network/core/winsock_errors.h"
#include "test_console/quoted_argument.h"
#include "test_console/received_text.h"
#include "test_console/terminal.h"

#include <iostream>

namespace {

std::string Transport(bool isUdp) {
    return isUdp ? " (udp)" : " (tcp)";
}

std::string Bytes(long long count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

TransferReport::TransferReport(bool verbose, bool progressAtTerminal) : verbose(verbose) {
    if (progressAtTerminal) {
        progress.reset(new ProgressLine(std::cerr, ProgressLine::Clock::now()));
    }
}

TransferReport::~TransferReport() {
    ClearProgress();
}

void TransferReport::Step(const std::string& text) {
    if (verbose) {
        WriteLine("test_console: " + text);
    }
}

void TransferReport::Explain(int code) {
    if (!verbose) {
        return;
    }
    const char* name = WinsockErrorName(code);
    WriteLine(std::string(name != nullptr ? name : "error " + std::to_string(code)) + ": " + WinsockErrorMeaning(code));
}

void TransferReport::ClearProgress() {
    if (progress) {
        progress->Clear();
    }
}

void TransferReport::ClientOutcome(bool succeeded, long long sent, long long length, const std::string& host,
                                   int port, bool isUdp) {
    std::string to = " to " + (address.empty() ? QuotedArgument(host) : address) + " port " + std::to_string(port)
                     + Transport(isUdp);
    if (succeeded) {
        Step("sent " + Bytes(sent) + to);
    } else if (sent == 0) {
        Step("nothing was sent" + to);
    } else {
        Step("only " + std::to_string(sent) + " of " + Bytes(length) + " were sent" + to);
    }
}

void TransferReport::ServerOutcome(bool succeeded, long long received) {
    if (received == 0) {
        Step("received nothing");
    } else if (succeeded) {
        Step("received " + Bytes(received));
    } else {
        Step("received " + Bytes(received) + ", the first of a message longer than the buffer");
    }
}

// A dotted address needs no line of its own: it leads to itself.
void TransferReport::Resolved(const char* name, const char* resolved) {
    address = resolved;
    if (address != name) {
        Step(QuotedArgument(name) + " is " + address);
    }
}

void TransferReport::Connected(const char* address, int port) {
    Step(std::string("connected to ") + address + " port " + std::to_string(port) + Transport(false));
}

void TransferReport::Waiting(int port, bool isUdp) {
    Step((isUdp ? "waiting for a datagram on 0.0.0.0 port " : "listening on 0.0.0.0 port ") + std::to_string(port)
         + Transport(isUdp));
}

void TransferReport::HeardFrom(const char* address, int port, bool isUdp) {
    Step((isUdp ? "datagram from " : "connection from ") + std::string(address) + " port " + std::to_string(port)
         + Transport(isUdp));
}

void TransferReport::Moved(long long done, long long total) {
    if (progress) {
        progress->Update(done, total, ProgressLine::Clock::now());
    }
}

// The line in the terminal's character set, so that a name quoted in it
// cannot act on the terminal either.
void TransferReport::WriteLine(const std::string& line) {
    ClearProgress();
    ConsoleUtf8Output utf8;
    std::string text = line + "\n";
    WriteReceivedBytes(std::cerr, text.data(), text.size(), StandardErrorText());
    std::cerr.flush();
}
