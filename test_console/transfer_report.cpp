#include "test_console/transfer_report.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/winsock_errors.h"
#include "test_console/console_message.h"
#include "test_console/program_name.h"
#include "test_console/quoted_argument.h"

#include <iostream>

namespace {

std::string Transport(bool isUdp) {
    return isUdp ? " (udp)" : " (tcp)";
}

// A server that takes both families hears an IPv4 peer as ::ffff:a.b.c.d;
// the peer is shown as it would call itself.
std::string PeerName(const char* address) {
    std::string peer = address;
    const std::string mapped = "::ffff:";
    if (peer.compare(0, mapped.size(), mapped) == 0 && peer.find('.') != std::string::npos) {
        peer.erase(0, mapped.size());
    }
    return peer;
}

// The client of -k that this thread serves; 0 on other threads.
thread_local long long threadsClient = 0;

std::string Bytes(long long count) {
    // Only a count of exactly 1 takes the singular: "1 byte", but "0 bytes".
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

TransferReport::TransferReport(bool verbose, bool progressAtTerminal) : verbose(verbose) {
    if (progressAtTerminal) {
        // The progress line keeps a reference to this terminal, so the terminal is made first; as
        // the earlier member it is also destroyed last.
        terminal.reset(new StandardErrorProgress());
        progress.reset(new ProgressLine(*terminal, ProgressLine::Clock::now()));
    }
    // The handler holds a bare pointer to this object, so the destructor has to replace it before
    // the object goes.
    NetworkCore::GetInstance()->SetReportHandler([this](const drennic::ReportedError& report) { Reported(report); });
}

TransferReport::~TransferReport() {
    ClearProgress();
    NetworkCore::GetInstance()->SetReportStream(std::cerr);
}

void TransferReport::Step(const std::string& text) {
    if (verbose) {
        WriteLine(ProgramName() + ": " + text);
    }
}

void TransferReport::Explain(int code) {
    if (!verbose) {
        return;
    }
    const char* name = WinsockErrorName(code);
    std::string client = threadsClient > 0 ? "client " + std::to_string(threadsClient) + ": " : "";
    WriteLine(client + (name != nullptr ? name : "error " + std::to_string(code)) + ": " + WinsockErrorMeaning(code));
}

bool TransferReport::Watches() const {
    // The progress line needs the Moved calls even without -v.
    return verbose || progress != nullptr;
}

void TransferReport::ClearProgress() {
    if (progress) {
        progress->Clear();
    }
}

void TransferReport::ClientOutcome(bool succeeded, long long sent, long long length, const std::string& host, int port,
                                   bool isUdp) {
    // Until Resolved has stored an address, the peer is shown by the quoted name as it was given.
    std::string to = " to " + (address.empty() ? QuotedArgument(host) : address) + " port " + std::to_string(port)
                     + Transport(isUdp);
    // The order of the cases matters: nothing sent is told first, whatever the length, and an
    // unknown length (-1) is set apart before sent is compared with it. With 4 sent of 10 the last
    // case gives "only 4 of 10 bytes were sent".
    if (succeeded) {
        Step("sent " + Bytes(sent) + to);
    } else if (sent == 0) {
        Step("nothing was sent" + to);
    } else if (length < 0) {
        Step("only the first " + Bytes(sent) + " were sent" + to);
    } else if (sent == length) {
        // Every byte went out; what failed is the wait for the peer's end.
        Step((sent == 1 ? std::string("the 1 byte was sent") : "all " + Bytes(sent) + " were sent") + to
             + (MakeWinsockErrorCode(lastReported) == std::errc::timed_out
                    ? ", but the peer did not end within the time limit"
                    : ", but the peer did not end in order"));
    } else {
        Step("only " + std::to_string(sent) + " of " + Bytes(length) + " were sent" + to);
    }
}

void TransferReport::ServerOutcome(bool succeeded, long long received) {
    // Tested before success, so an empty message that was received in order also reads as nothing.
    if (received == 0) {
        Step("received nothing");
    } else if (succeeded) {
        Step("received " + Bytes(received));
    } else {
        // A failure after some bytes is worded as a message too long for the buffer, with the
        // count of what was kept.
        Step("received " + Bytes(received) + ", the first of a message longer than the buffer");
    }
}

void TransferReport::PortCheckOutcome(bool answered, const std::string& host, int port) {
    std::string at = (address.empty() ? QuotedArgument(host) : address) + " port " + std::to_string(port)
                     + Transport(false);
    Step(answered ? at + " answered; closed without sending" : "nothing answered at " + at);
}

void TransferReport::ClientMessageOutcome(long long number, int result, long long received) {
    std::string client = "client " + std::to_string(number) + ": ";
    if (result == ReceiveSucceeded) {
        Step(client + "received " + Bytes(received) + ", written");
    } else if (result == Disconnected) {
        // Disconnected is worded as a client that sent nothing, not as a failed message.
        Step(client + "sent nothing");
    } else {
        Step(client + "the message failed after " + Bytes(received) + "; none of it was written");
    }
}

void TransferReport::NameThisThreadsClient(long long number) {
    threadsClient = number;
}

void TransferReport::ClientHeardFrom(long long number, const char* address, int port) {
    Step("client " + std::to_string(number) + ": connection from " + PeerName(address) + " port " + std::to_string(port)
         + Transport(false));
}

void TransferReport::ServedOutcome(long long whole, long long failed) {
    Step("served " + std::to_string(whole) + (whole == 1 ? " message" : " messages") + " whole, "
         + std::to_string(failed) + " failed");
}

// A dotted address needs no line of its own: it leads to itself.
void TransferReport::Resolved(const char* name, const char* resolved) {
    // Kept for the outcome lines, which prefer it to the name.
    address = resolved;
    if (address != name) {
        Step(QuotedArgument(name) + " is " + address);
    }
}

void TransferReport::Connected(const char* address, int port) {
    Step(std::string("connected to ") + address + " port " + std::to_string(port) + Transport(false));
}

void TransferReport::Waiting(int port, bool isUdp) {
    Step((isUdp ? "waiting for a datagram on port " : "listening on port ") + std::to_string(port) + Transport(isUdp));
}

void TransferReport::HeardFrom(const char* address, int port, bool isUdp) {
    std::string peer = PeerName(address);
    Step((isUdp ? "datagram from " : "connection from ") + peer + " port " + std::to_string(port) + Transport(isUdp));
}

void TransferReport::Moved(long long done, long long total) {
    if (progress) {
        // May be called for each piece moved, as Update itself limits how often the line is drawn.
        progress->Update(done, total, ProgressLine::Clock::now());
    }
}

void TransferReport::WriteLine(const std::string& line) {
    // The cursor rests at the start of the progress line, so without this the new text would be
    // written over it.
    ClearProgress();
    WriteConsoleLine(line);
}

// The layer's line as it is (it holds only the code and the label), and
// with -v the error's name and meaning after it.
void TransferReport::Reported(const drennic::ReportedError& report) {
    ClearProgress();
    std::cerr.write(report.line.data(), static_cast<std::streamsize>(report.line.size()));
    std::cerr.flush();
    // Stored with or without -v; ClientOutcome reads it to tell a time limit from another failure.
    lastReported = report.code;
    Explain(report.code);
}
