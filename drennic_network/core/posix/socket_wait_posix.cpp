// Waiting with a time limit over poll, which, unlike select, takes
// descriptors of any number.

#include "drennic_network/core/socket_api.h"
#include "drennic_network/core/posix/startup_state.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>

namespace {

int Fail(int errorNumber) {
    errno = errorNumber;
    return SOCKET_ERROR;
}

} // namespace

int WaitForSocket(SOCKET s, SocketWait wait, int milliseconds) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    int descriptor = static_cast<int>(s);
    // poll passes over a negative descriptor and would only wait.
    if (descriptor < 0) {
        return Fail(EBADF);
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
            return Fail(ETIMEDOUT);
        }
        if (errno != EINTR) {
            return SOCKET_ERROR;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return Fail(ETIMEDOUT);
        }
        remaining = static_cast<int>(left);
    }
    if ((entry.revents & POLLNVAL) != 0) {
        return Fail(ENOTSOCK);
    }
    if (wait == SocketWait::Connected) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return SOCKET_ERROR;
        }
        if (error != 0) {
            return Fail(error);
        }
    }
    return 0;
}

int SetSocketBlocking(SOCKET s, bool blocking) {
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    int nonBlocking = blocking ? 0 : 1;
    return ::ioctl(static_cast<int>(s), FIONBIO, &nonBlocking) == 0 ? 0 : SOCKET_ERROR;
}
