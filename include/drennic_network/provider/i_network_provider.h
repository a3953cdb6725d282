#pragma once

#include "drennic_network/core/export.h"

namespace drennic {

// The networking layer's interface: start the network, send one message,
// receive one message, stop the network. The transport is chosen per call.
// An implementation says which of its calls may run on several threads at
// once (DrennicNetworkProvider: the transfers).
class DRENNIC_API INetworkProvider {
public:
    virtual void Initialize() = 0;
    // Sends `length` bytes from `data` to `address` at `port`; a NetworkResult.
    virtual int Send(const char* address, int port, char* data, int length, bool isUdp) = 0;
    // Waits on local `port` for one message and puts up to `length` bytes of it
    // into `buffer`; a NetworkResult.
    virtual int Receive(int port, char* buffer, int length, bool isUdp) = 0;
    virtual void Shutdown() = 0;

protected:
    // Providers are not destroyed through this interface.
    ~INetworkProvider() = default;
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::INetworkProvider;
#endif
