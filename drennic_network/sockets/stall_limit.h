#pragma once

#include "drennic_network/core/socket_ops.h"

#include <chrono>

namespace drennic {

// The time limit of a transfer's waits, counted from the last time the
// transfer moved rather than from the start of each wait: bytes that the
// system took to send (Moved), or bytes of what was sent that the peer
// acknowledged meanwhile (socket_ops::GetAcknowledgedBytes, looked at every
// tenth of the limit while a wait lasts). So a slow peer that keeps taking
// bytes is never cut off, and one that stalls fails once it has taken
// nothing for the whole limit. `timeLimit` is in milliseconds; with none
// (0) the socket blocks and nothing here waits.
//
// Where the system cannot tell what the peer acknowledged, a wait to send
// ends at each look so that the send is tried again: the room that the
// system then gives is the progress (select's "room to send" on Linux and
// under Wine means a large share of the buffer free, not any room at all).
class StallLimit {
public:
    // Without a limit it costs nothing beside the calls: no clock is read.
    StallLimit(SOCKET s, int timeLimit) : handle(s), limit(timeLimit) {
        if (timeLimit != 0) {
            Start();
        }
    }

    // The transfer moved: the limit counts from now.
    void Moved() {
        if (limit.count() != 0) {
            CountFromNow();
        }
    }

    // Waits until `s` is ready for `wait`: 0, or SOCKET_ERROR with
    // WSAETIMEDOUT once the transfer has not moved for the whole limit (or
    // with the wait's own failure). 0 at once without a limit.
    int WaitUntilReady(socket_ops::SocketWait wait, int& error);

    // For a send on the non-blocking socket that has just failed with
    // `error`: true when it failed only because it would have blocked, and
    // it may be tried again (the socket has room, or a look at the room is
    // due). False otherwise, and always without a limit, `error` then being
    // the call's, or WSAETIMEDOUT.
    bool RetryAfterWouldBlock(int& error);

private:
    enum class Look { Ready, NotYet, Failed };

    void Start();
    void CountFromNow();

    // One wait of at most a tenth of the limit, and then a look at the
    // peer's acknowledgements.
    Look LookOnce(socket_ops::SocketWait wait, int& error);
    // Whether the peer has acknowledged more since the last look; the first
    // look after the transfer moved only takes the count to compare with
    // (acknowledgedKnown).
    bool PeerAcknowledgedMore();

    using Clock = std::chrono::steady_clock;

    SOCKET handle;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds lookEvery{0};
    Clock::time_point lastMoved;
    long long acknowledged = 0;
    bool acknowledgedKnown = false;
    bool systemCannotTell = false;
};

} // namespace drennic
