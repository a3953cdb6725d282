#pragma once

#include "provider/i_network_provider.h"

// One blocking transfer per call, each over a socket object made for it.
class DrennicNetworkProvider : public INetworkProvider {
public:
    ~DrennicNetworkProvider();

    void Initialize() override;
    int Send(const char* address, int port, char* data, int length, bool isUdp) override;
    int Receive(int port, char* buffer, int length, bool isUdp) override;
    void Shutdown() override;
};

// The provider that serves the whole program.
extern DrennicNetworkProvider networkProvider;
