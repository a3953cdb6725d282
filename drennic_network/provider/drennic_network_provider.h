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

    // Each later transfer waits at most `milliseconds` for any one step:
    // connecting, a client to accept, a message to arrive, room to send more.
    // A step that runs out fails as its transport fails, with WSAETIMEDOUT
    // (10060) in its report. 0 (the default) or less: no limit.
    void SetTimeLimit(int milliseconds);

private:
    int timeLimit = 0;
};

// The provider that serves the whole program.
extern DRENNIC_API DrennicNetworkProvider networkProvider;
