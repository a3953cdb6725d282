#pragma once

#include "drennic_network/core/export.h"

namespace drennic {

// What a server that keeps listening (DrennicNetworkProvider::ServeMessages)
// does with each client's message, on the thread that serves.
class DRENNIC_API MessageHandler {
public:
    virtual ~MessageHandler();

    // One client's message: `result` is the receive's NetworkResult
    // (ReceiveSucceeded for a message, Disconnected for a client that sent
    // nothing, ReceiveFailed after its report lines), `data` its `received`
    // bytes (what arrived before a failure, too). The bytes are the caller's
    // buffer, overwritten by the next client. True to take the next client,
    // false to stop serving.
    virtual bool Handle(int result, const char* data, int received) = 0;

    // A whole message, before Handle and while its client still waits for
    // the connection's end: true to end it in order, which tells the client
    // that its message was taken; false to reset it, so that the client
    // hears that it was not (Handle then hears ReceiveFailed). Where the
    // message goes (a file written and named, say) belongs here, so that no
    // client hears success for a message that did not get there. Takes each
    // message by default.
    virtual bool Take(const char* data, int received);
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::MessageHandler;
#endif
