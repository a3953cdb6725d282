#pragma once

#include "drennic_network/core/export.h"

namespace drennic {

// What a caller may learn of a transfer's steps as they happen: where a name
// led, whom the socket reached or heard from, and how many bytes have moved.
// The sockets call it on the thread of the transfer, between their own calls
// (never between a failing call and its report); each call does nothing
// unless overridden. Addresses are numeric text: dotted IPv4, or IPv6.
class DRENNIC_API TransferObserver {
public:
    virtual ~TransferObserver();

    // `name` resolved to `address`.
    virtual void Resolved(const char* name, const char* address);
    // A TCP connection to `address`:`port` is made.
    virtual void Connected(const char* address, int port);
    // Bound to `port` on all local addresses, and (TCP) listening.
    virtual void Waiting(int port, bool isUdp);
    // The client at `address`:`port` connected (TCP), or its datagram came (UDP).
    virtual void HeardFrom(const char* address, int port, bool isUdp);
    // `done` bytes of the message have moved so far: of `total` when it is
    // known (a send), or -1 (a receive, up to the peer's end).
    virtual void Moved(long long done, long long total);
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TransferObserver;
#endif
