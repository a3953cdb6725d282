#include "drennic_network/sockets/stream_message.h"

#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/stall_limit.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace drennic {

namespace {

int SetLinger(SOCKET s, bool resetOnClose, int& error) {
    linger setting{};
    setting.l_onoff = resetOnClose ? 1 : 0;
    setting.l_linger = 0;
    return socket_ops::SetOption(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&setting),
                                 static_cast<int>(sizeof(setting)), error);
}

// After the peer's end: waits until it has acknowledged every byte and our
// end, for as long as it goes on acknowledging them (the limit counts from
// the last byte it acknowledged). Nothing signals that moment, so the queue
// is looked at again after a pause that grows to a twentieth of a second; a
// peer that read everything has acknowledged it all with its end, and then
// there is no pause at all.
int AwaitAcknowledgement(SOCKET s, int timeLimit, int& error) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeLimit);
    std::chrono::milliseconds pause(1);
    long long fewest = -1;
    for (;;) {
        long long unacknowledged = 0;
        if (socket_ops::GetUnacknowledgedBytes(s, unacknowledged, error) == SOCKET_ERROR) {
            if (error == WSAEOPNOTSUPP) {
                error = 0;
                return 0;
            }
            return SOCKET_ERROR;
        }
        if (unacknowledged == 0) {
            return 0;
        }
        if (fewest >= 0 && unacknowledged < fewest) {
            deadline = Clock::now() + std::chrono::milliseconds(timeLimit);
        }
        fewest = fewest < 0 ? unacknowledged : std::min(fewest, unacknowledged);
        std::chrono::milliseconds wait = pause;
        if (timeLimit != 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                error = WSAETIMEDOUT;
                return SOCKET_ERROR;
            }
            wait = std::min(wait, left);
        }
        std::this_thread::sleep_for(wait);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// As many bytes as may come have come: the message fits only if its end
// comes next. Gives 0 at that end, else the failure (too long a message
// as WSAEMSGSIZE).
int ReceiveEndAfterWholeMessage(SOCKET s, int& error) {
    char next = 0;
    int more = socket_ops::Receive(s, &next, 1, 0, error);
    if (more > 0) {
        error = WSAEMSGSIZE;
        return SOCKET_ERROR;
    }
    return more;
}

} // namespace

int ReceiveUntilPeerEnd(SOCKET s, char* data, int length, int timeLimit, TransferObserver* observer, int& received,
                        int& error) {
    received = 0;
    if (length < 0) {
        // Refused by the receive call itself, as in a single receive.
        return socket_ops::Receive(s, data, length, 0, error) == SOCKET_ERROR ? SOCKET_ERROR : 0;
    }
    // Each step fills the block on from where the last one stopped; `most`
    // never passes the room that is left, so it fits an int.
    int filled = 0;
    auto intoBlock = [&](long long most, int& stepError) -> long long {
        int taken = socket_ops::Receive(s, data + filled, static_cast<int>(most), 0, stepError);
        if (taken > 0) {
            filled += taken;
        }
        return taken;
    };
    long long moved = 0;
    int result = ReceiveStepsUntilPeerEnd(s, length, timeLimit, observer, intoBlock, moved, error);
    received = static_cast<int>(moved);
    return result;
}

int ReceiveStepsUntilPeerEnd(SOCKET s, long long most, int timeLimit, TransferObserver* observer,
                             const ReceiveStep& step, long long& received, int& error) {
    received = 0;
    for (;;) {
        if (WaitWithinTimeLimit(s, SocketWait::Readable, timeLimit, error) == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        if (received == most) {
            return ReceiveEndAfterWholeMessage(s, error);
        }
        long long taken = step(most - received, error);
        if (taken == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        if (taken == 0) {
            return 0;
        }
        received += taken;
        if (observer != nullptr) {
            observer->Moved(received, -1);
        }
    }
}

int AwaitPeerEnd(SOCKET s, int timeLimit, int& error) {
    // A peer that has reset the connection already makes the shutdown fail
    // as not connected; the receive below then says why (the reset).
    int shutdownError = 0;
    socket_ops::Shutdown(s, SD_SEND, shutdownError);
    char dropped[4096];
    // While the peer goes on acknowledging what is still queued, it is
    // taking the message: the limit counts from its last acknowledgement.
    StallLimit stall(s, timeLimit);
    for (;;) {
        if (stall.WaitUntilReady(SocketWait::Readable, error) == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        int taken = socket_ops::Receive(s, dropped, static_cast<int>(sizeof(dropped)), 0, error);
        if (taken == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        stall.Moved();
        if (taken == 0) {
            // The peer's end came, but ours could not be sent: the
            // connection was closed under us after the peer's end, by its
            // reset (a peer that closed with bytes unread) or a time-out.
            // The system still holds which; a shutdown says only "not
            // connected".
            if (shutdownError != 0) {
                long long unacknowledged = 0;
                if (socket_ops::GetUnacknowledgedBytes(s, unacknowledged, error) == SOCKET_ERROR
                    && error != WSAEOPNOTSUPP) {
                    return SOCKET_ERROR;
                }
                error = shutdownError == WSAENOTCONN ? WSAECONNRESET : shutdownError;
                return SOCKET_ERROR;
            }
            // An end that came before our bytes were acknowledged is a peer
            // that stopped taking them.
            return AwaitAcknowledgement(s, timeLimit, error);
        }
    }
}

// A linger of zero seconds makes the close a reset.
int ArmReset(SOCKET s, int& error) {
    return SetLinger(s, true, error);
}

int DisarmReset(SOCKET s, int& error) {
    return SetLinger(s, false, error);
}

void CloseWithReset(SOCKET& handle) {
    if (handle == INVALID_SOCKET) {
        return;
    }
    int error = 0;
    ArmReset(handle, error);
    CloseSocketOnce(handle);
}

} // namespace drennic
