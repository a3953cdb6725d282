#pragma once

#include "drennic_network/core/network_core.h"
#include "drennic_network/sockets/transfer_observer.h"
#include "test_console/progress_line.h"
#include "test_console/standard_error_progress.h"

#include <atomic>
#include <memory>
#include <string>

// What a role says of its transfer on standard error, besides the layer's
// report lines. With -v: one line a step, in netcat's spirit (where a name
// led, whom it reached or heard from, how many bytes moved, the outcome),
// and after each report line the error's Winsock name and meaning. At a
// terminal, whatever -v says, a progress line for a transfer that runs for
// more than a second; never elsewhere. While it lives, the layer's report
// lines come through it (standard error again after). Its lines may come
// from many threads at once (-k), each line whole.
class TransferReport : public TransferObserver {
public:
    TransferReport(bool verbose, bool progressAtTerminal);
    ~TransferReport() override;

    // One -v line, "<program name>: <text>"; nothing without -v.
    void Step(const std::string& text);
    // After a report line of the layer for `code`: with -v, its name and meaning.
    void Explain(int code);
    // Takes the progress line away, before a line is written or at the end.
    void ClearProgress();
    // Whether it says anything of the steps: with -v, or at a terminal.
    bool Watches() const;

    // The outcome lines of -v. `host` is the name as given, shown when it
    // never resolved; `length` is -1 for a stream whose length is not known.
    void ClientOutcome(bool succeeded, long long sent, long long length, const std::string& host, int port, bool isUdp);
    void ServerOutcome(bool succeeded, long long received);
    // -z: whether `host` at `port` answered (the address that did is the
    // Connected line's).
    void PortCheckOutcome(bool answered, const std::string& host, int port);
    // -k: what became of the `number`th client's message, and at the end
    // how many came whole and how many failed.
    void ClientMessageOutcome(long long number, int result, long long received);
    void ServedOutcome(long long whole, long long failed);
    // -k: the client whose connection this thread serves from now on (0
    // for none), named in the -v lines that explain its report lines.
    static void NameThisThreadsClient(long long number);
    // -k: the `number`th client connected from `address`:`port`.
    void ClientHeardFrom(long long number, const char* address, int port);

    void Resolved(const char* name, const char* address) override;
    void Connected(const char* address, int port) override;
    void Waiting(int port, bool isUdp) override;
    void HeardFrom(const char* address, int port, bool isUdp) override;
    void Moved(long long done, long long total) override;

private:
    void WriteLine(const std::string& line);
    void Reported(const drennic::ReportedError& report);

    bool verbose;
    std::unique_ptr<StandardErrorProgress> terminal;
    std::unique_ptr<ProgressLine> progress;
    // The dotted address that the name led to, once it has.
    std::string address;
    // The Winsock number of the layer's last report line; 0 before one.
    // The clients of -k are served on threads of their own.
    std::atomic<int> lastReported{0};
};
