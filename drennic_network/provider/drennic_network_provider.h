#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/provider/i_network_provider.h"
#include "drennic_network/sockets/transfer_observer.h"

// One blocking transfer per call, each over a socket object made for it.
class DRENNIC_API DrennicNetworkProvider : public INetworkProvider {
public:
    ~DrennicNetworkProvider();

    void Initialize() override;
    int Send(const char* address, int port, char* data, int length, bool isUdp) override;
    int Receive(int port, char* buffer, int length, bool isUdp) override;
    void Shutdown() override;

    // The same transfers, and how many bytes moved: `sent` is how many of the
    // `length` bytes left this host (all of them on SendSucceeded), `received`
    // how many the receive put in `buffer` (the message's length on
    // ReceiveSucceeded; the buffer's length for a datagram too long for it;
    // else 0). Results and reports are those of the calls above.
    int Send(const char* address, int port, char* data, int length, bool isUdp, int& sent);
    int Receive(int port, char* buffer, int length, bool isUdp, int& received);

    // Resolves a host name (or dotted text) to the dotted IPv4 text that a
    // UDP Send takes, into `address` of `length` bytes (16 are enough); false
    // when the name does not resolve, with the resolver's report.
    bool ResolveIPv4Address(const char* name, char* address, int length);

    // Each later transfer waits at most `milliseconds` for any one step:
    // connecting, a client to accept, a message to arrive, room to send more.
    // A step that runs out fails as its transport fails, with WSAETIMEDOUT
    // (10060) in its report. 0 (the default) or less: no limit.
    void SetTimeLimit(int milliseconds);

    // The steps of each later transfer (where a name led, the connection or
    // the datagram's sender, the bytes moved) go to `observer` as well, on
    // the transfer's thread; null (the default) for none. A send that is
    // observed hands the system its block in pieces.
    void SetObserver(TransferObserver* observer);

private:
    int timeLimit = 0;
    TransferObserver* observer = nullptr;
};

// The provider that serves the whole program.
extern DRENNIC_API DrennicNetworkProvider networkProvider;
