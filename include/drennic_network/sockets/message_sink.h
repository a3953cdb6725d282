#pragma once

#include "drennic_network/core/export.h"

namespace drennic {

// Where a streamed receive puts the message as it comes, piece by piece,
// when the caller wants to see the bytes (to show them escaped, say) rather
// than have them written to a handle.
class DRENNIC_API MessageSink {
public:
    virtual ~MessageSink();

    // The next `length` bytes of the message (above 0): true to go on; false
    // when they could not be taken, which ends the receive (the sink says
    // why itself).
    virtual bool Take(const char* data, int length) = 0;
};

// The last step of a received message, taken once all of it has come (the
// peer ended its sending side) and before the connection is ended in order:
// true to end it so, which tells the sender that the message was taken;
// false to reset it instead, so that the sender hears that it was not (the
// commit says why itself). Writing a file to disk and giving it its name is
// such a step: until it is done, the sender must not hear success.
class DRENNIC_API MessageCommit {
public:
    virtual ~MessageCommit();

    virtual bool Commit() = 0;
};

// How a streamed transfer went, beyond its NetworkResult: how many bytes
// moved, and the system's number for a failed read or write of the caller's
// handle (errno on POSIX, GetLastError on Windows; 0 when that side did not
// fail). A failing handle gets no Winsock report line: its number is not a
// Winsock one, and the caller knows what the handle is.
struct StreamCount {
    long long moved = 0;
    int handleError = 0;
    // The Winsock number of the failing socket call, the report line's; 0
    // when none failed.
    int socketError = 0;
    // The sink refused a piece (ReceiveEach).
    bool sinkRefused = false;
    // The message came whole, but its commit refused it (MessageCommit).
    bool commitRefused = false;
    // The source, a file, ended before the length it had when the send
    // began: it was cut while it was sent (SendFrom).
    bool sourceCut = false;
    // Every byte of the source went to the system (SendFrom): a failure,
    // if any, came after, in the wait for the peer's end.
    bool sourceSent = false;
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::MessageCommit;
using drennic::MessageSink;
using drennic::StreamCount;
#endif
