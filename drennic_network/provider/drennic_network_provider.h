#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/provider/i_network_provider.h"

// One blocking transfer per call, each over a socket object made for it.
class DRENNIC_API DrennicNetworkProvider : public INetworkProvider {
public:
    ~DrennicNetworkProvider();

    void Initialize() override;
    int Send(const char* address, int port, char* data, int length, bool isUdp) override;
    int Receive(int port, char* buffer, int length, bool isUdp) override;
    void Shutdown() override;
};

// The provider that serves the whole program.
extern DRENNIC_API DrennicNetworkProvider networkProvider;
