#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

// One report, as its parts: the Winsock number, the label of the call that
// failed, and the whole line that ReportError writes for them.
struct ReportedError {
    int code;
    std::string label;
    std::string line;
};

// The one process-wide owner of the socket library's start-up, and the place
// where every failing socket call is reported. It is made on the first
// GetInstance and stays usable until the process ends; one clean-up of its
// own runs at exit.
//
// Threads: GetInstance and ReportError may run on several threads at once
// (each report is one whole line, never mixed with another); Startup and Cleanup
// write the start-up's data, so they run on one thread at a time.
class DRENNIC_API NetworkCore {
public:
    static NetworkCore* GetInstance() noexcept;

    // Starts Windows Sockets 2.2; a failed start stops the program.
    void Startup() noexcept;
    void Cleanup() noexcept;

    // Writes "Winsock Error: <code> from <label>" for the last failed call,
    // as one whole line: reports from threads at once never mix.
    void ReportError(std::string label);
    // The same line for `errorCode`, the number that the failing call gave.
    void ReportError(int errorCode, std::string label);

    // Where report lines go from now on: a stream of the caller's (standard
    // output until one is set; SetReportStream(std::cout) goes back to it),
    // or a function that takes each line whole, its line end included. The
    // function is called one line at a time and must not report itself.
    void SetReportStream(std::ostream& stream);
    void SetReportFunction(std::function<void(const std::string& line)> function);
    // A function that takes each report's number and label as well as its
    // line, so that a caller never reads the number back out of the text.
    void SetReportHandler(std::function<void(const ReportedError& report)> handler);

    NetworkCore(const NetworkCore&) = delete;
    NetworkCore& operator=(const NetworkCore&) = delete;

private:
    NetworkCore() : reportStream(nullptr) {}
    // Never destroyed: it must outlive every global object that cleans up
    // through it at exit.
    ~NetworkCore() = delete;

    WSADATA wsaData;
    int iResult;
    // Held while a line is written, so that each line goes out whole.
    std::mutex reportMutex;
    // Null for standard output.
    std::ostream* reportStream;
    std::function<void(const std::string& line)> reportFunction;
    std::function<void(const ReportedError& report)> reportHandler;
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::NetworkCore;
using drennic::ReportedError;
#endif
