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
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::MessageHandler;
#endif
