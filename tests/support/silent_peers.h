#pragma once

// Peers that never answer, for the tests of time limits: each holds a port on
// 127.0.0.1 at which a call waits until its limit runs out.

#include "support/loopback_peer.h"

#include <chrono>

// A listener whose queue of connections is full and never accepted from: the
// system drops the SYN of every further connect, which therefore neither
// succeeds nor fails. `queued` holds the one connection that fills the queue.
RawSocket ListenWithFullQueue(int& port, RawSocket& queued);

// A listener whose connections take in only a few kilobytes (a small receive
// buffer, which accepted connections inherit) and are never read from.
RawSocket ListenWithSmallReceiveBuffer(int& port);

// The time from its construction.
class Stopwatch {
public:
    Stopwatch() : start(std::chrono::steady_clock::now()) {}
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

private:
    std::chrono::steady_clock::time_point start;
};
