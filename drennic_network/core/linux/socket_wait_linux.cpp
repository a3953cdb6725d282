// Waiting with a time limit over poll, which, unlike select, takes
// descriptors of any number.

#include "drennic_network/core/linux/errno_translation.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/linux/socket_table.h"
#include "drennic_network/core/socket_ops.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>

namespace drennic {
namespace socket_ops {

int Wait(SOCKET s, SocketWait wait, int milliseconds, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    int descriptor = ToDescriptor(s);
    // poll passes over a negative descriptor and would only wait.
    if (descriptor < 0) {
        return Fail(WSAENOTSOCK, error);
    }
    pollfd entry{};
    entry.fd = descriptor;
    entry.events = wait == SocketWait::Readable ? POLLIN : POLLOUT;
    // A signal cuts a poll short; Winsock's select is not interrupted, so the
    // wait goes on for the time that is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int remaining = milliseconds;
    for (;;) {
        int ready = ::poll(&entry, 1, remaining);
        if (ready > 0) {
            break;
        }
        if (ready == 0) {
            return Fail(WSAETIMEDOUT, error);
        }
        if (errno != EINTR) {
            return FailWithErrno(error);
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return Fail(WSAETIMEDOUT, error);
        }
        remaining = static_cast<int>(left);
    }
    if ((entry.revents & POLLNVAL) != 0) {
        return Fail(WSAENOTSOCK, error);
    }
    if (wait == SocketWait::Connected) {
        int connectError = 0;
        socklen_t length = sizeof(connectError);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &connectError, &length) != 0) {
            return FailWithErrno(error);
        }
        if (connectError != 0) {
            return Fail(WinsockNumberOfErrno(connectError), error);
        }
    }
    error = 0;
    return 0;
}

int SetBlocking(SOCKET s, bool blocking, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    int nonBlocking = blocking ? 0 : 1;
    if (::ioctl(ToDescriptor(s), FIONBIO, &nonBlocking) != 0) {
        return FailWithErrno(error);
    }
    error = 0;
    return 0;
}

} // namespace socket_ops
} // namespace drennic
