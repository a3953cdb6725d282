// A failed start-up must never go on silently, in any build type.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/report_failure.h"
#include "drennic_network/core/socket_ops.h"

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <utility>

namespace drennic {

namespace {

// The clean-up that a destructor of the instance would make, had it one.
void CleanUpAtExit() {
    NetworkCore::GetInstance()->Cleanup();
}

} // namespace

NetworkCore* NetworkCore::GetInstance() noexcept {
    // A failing call is reported through here, so the thread's last error must
    // come through unchanged. On Windows the first call's guarded construction
    // clears it (the guard's thread-local storage sets the last error).
    int lastError = socket_ops::LastError();
    // Built in static storage on first use and never destroyed, so that the
    // global objects destroyed at exit (the network provider among them) can
    // still clean up through it. Its own clean-up at exit is an exit handler
    // registered at that first use, so it runs where a function-local
    // static's destructor would: before the destructors of every object
    // constructed before it, the provider's included.
    static NetworkCore* const instance = [] {
        alignas(NetworkCore) static unsigned char storage[sizeof(NetworkCore)];
        NetworkCore* created = ::new (static_cast<void*>(storage)) NetworkCore();
        std::atexit(CleanUpAtExit);
        return created;
    }();
    socket_ops::SetLastError(lastError);
    return instance;
}

void NetworkCore::Startup() noexcept {
    int error = 0;
    iResult = socket_ops::Startup(MAKEWORD(2, 2), wsaData, error);
    assert(iResult == 0);
}

void NetworkCore::Cleanup() noexcept {
    int error = 0;
    socket_ops::Cleanup(error);
}

void NetworkCore::ReportError(std::string label) {
    ReportError(socket_ops::LastError(), std::move(label));
}

void NetworkCore::ReportError(int errorCode, std::string label) {
    // The line is made first and written in one piece under the lock, so
    // that no other thread's line can come between its parts.
    std::string line = "Winsock Error: " + std::to_string(errorCode) + " from " + label + "\n";
    {
        std::lock_guard<std::mutex> lock(reportMutex);
        if (reportHandler) {
            reportHandler(ReportedError{errorCode, std::move(label), line});
        } else if (reportFunction) {
            reportFunction(line);
        } else {
            std::ostream& stream = reportStream != nullptr ? *reportStream : std::cout;
            stream.write(line.data(), static_cast<std::streamsize>(line.size()));
            stream.flush();
        }
    }
    // Writing, or the lock, may set the last error on Windows; the failure
    // stays the last error for whoever looks next.
    socket_ops::SetLastError(errorCode);
}

void ReportFailure(int error, const char* label) {
    NetworkCore::GetInstance()->ReportError(error, label);
}

void NetworkCore::SetReportStream(std::ostream& stream) {
    std::lock_guard<std::mutex> lock(reportMutex);
    reportFunction = nullptr;
    reportHandler = nullptr;
    reportStream = &stream == &std::cout ? nullptr : &stream;
}

void NetworkCore::SetReportFunction(std::function<void(const std::string& line)> function) {
    std::lock_guard<std::mutex> lock(reportMutex);
    reportHandler = nullptr;
    reportFunction = std::move(function);
}

void NetworkCore::SetReportHandler(std::function<void(const ReportedError& report)> handler) {
    std::lock_guard<std::mutex> lock(reportMutex);
    reportFunction = nullptr;
    reportHandler = std::move(handler);
}

} // namespace drennic
