#include "drennic_network/sockets/stall_limit.h"

#include <algorithm>

namespace drennic {

using socket_ops::SocketWait;

namespace {

// Looks often enough that a stall ends soon after the limit, and seldom
// enough that the looks cost nothing beside the wait.
std::chrono::milliseconds LookInterval(int timeLimit) {
    return std::chrono::milliseconds(std::clamp(timeLimit / 10, 10, 250));
}

} // namespace

void StallLimit::Start() {
    lookEvery = LookInterval(static_cast<int>(limit.count()));
    lastMoved = Clock::now();
}

void StallLimit::CountFromNow() {
    lastMoved = Clock::now();
    // Bytes were sent: where the count falls with them, an old one compares wrongly.
    acknowledgedKnown = false;
}

int StallLimit::WaitUntilReady(SocketWait wait, int& error) {
    if (limit.count() == 0) {
        return 0;
    }
    for (;;) {
        switch (LookOnce(wait, error)) {
        case Look::Ready: return 0;
        case Look::Failed: return SOCKET_ERROR;
        case Look::NotYet: break;
        }
    }
}

bool StallLimit::RetryAfterWouldBlock(int& error) {
    if (limit.count() == 0 || error != WSAEWOULDBLOCK) {
        return false;
    }
    for (;;) {
        switch (LookOnce(SocketWait::Writable, error)) {
        case Look::Ready: return true;
        case Look::Failed: return false;
        case Look::NotYet:
            if (systemCannotTell) {
                return true;
            }
            break;
        }
    }
}

StallLimit::Look StallLimit::LookOnce(SocketWait wait, int& error) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(lastMoved + limit - Clock::now());
    if (left.count() > 0
        && socket_ops::Wait(handle, wait, static_cast<int>(std::min(left, lookEvery).count()), error) == 0) {
        return Look::Ready;
    }
    if (left.count() > 0 && error != WSAETIMEDOUT) {
        return Look::Failed;
    }
    // The first count is taken only once a wait has lasted (a wait that
    // ends at once costs no call more); what the peer acknowledged before
    // it is unknown, so it counts as progress: a stall ends a look late
    // rather than a moving transfer a look early.
    bool counted = acknowledgedKnown;
    if (PeerAcknowledgedMore() || (!counted && acknowledgedKnown)) {
        lastMoved = Clock::now();
        return Look::NotYet;
    }
    if (Clock::now() - lastMoved >= limit) {
        error = WSAETIMEDOUT;
        socket_ops::SetLastError(error);
        return Look::Failed;
    }
    return Look::NotYet;
}

bool StallLimit::PeerAcknowledgedMore() {
    if (systemCannotTell) {
        return false;
    }
    long long count = 0;
    int error = 0;
    if (socket_ops::GetAcknowledgedBytes(handle, count, error) == SOCKET_ERROR) {
        // Not told (or not now, on a connection that failed): the waits
        // say what became of the connection.
        systemCannotTell = error == WSAEOPNOTSUPP;
        return false;
    }
    bool more = acknowledgedKnown && count > acknowledged;
    if (!acknowledgedKnown || more) {
        acknowledged = count;
        acknowledgedKnown = true;
    }
    return more;
}

} // namespace drennic
