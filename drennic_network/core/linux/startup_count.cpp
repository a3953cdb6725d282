// Winsock's start-up count: Startup adds one, Cleanup takes one away, and the
// clean-up that ends the last start-up closes every socket still open.

#include "drennic_network/core/linux/socket_table.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_failure.h"

#include <atomic>
#include <cstring>

namespace drennic {

namespace {
std::atomic<int> startupCount{0};
} // namespace

bool SocketLibraryStarted() noexcept {
    return startupCount.load(std::memory_order_relaxed) > 0;
}

int FailNotStarted(int& error) noexcept {
    return socket_ops::Fail(WSANOTINITIALISED, error);
}

namespace socket_ops {

// As Winsock's, the outcome is the return value itself; the thread's last
// error stays as it was.
int Startup(WORD versionRequested, WSADATA& data, int& error) {
    const unsigned major = versionRequested & 0xffu;
    const unsigned minor = (versionRequested >> 8) & 0xffu;
    if (major < 1) {
        error = WSAVERNOTSUPPORTED;
        return error;
    }
    const WORD highest = MAKEWORD(2, 2);
    bool aboveHighest = major > 2 || (major == 2 && minor > 2);
    data = WSADATA{};
    data.wVersion = aboveHighest ? highest : versionRequested;
    data.wHighVersion = highest;
    std::strcpy(data.szDescription, "WinSock 2.0 over BSD sockets");
    std::strcpy(data.szSystemStatus, "Running");
    ++startupCount;
    error = 0;
    return 0;
}

int Cleanup(int& error) {
    int count = startupCount.load();
    while (count > 0) {
        if (startupCount.compare_exchange_weak(count, count - 1)) {
            if (count == 1) {
                CloseEverySocket();
            }
            error = 0;
            return 0;
        }
    }
    return FailNotStarted(error);
}

} // namespace socket_ops
} // namespace drennic
