#pragma once

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"

// One IPv4 datagram socket for the life of one transfer: it either sends one
// datagram to `port` on an address, or binds to `port` and receives one.
class DRENNIC_API UDPSocket {
public:
    explicit UDPSocket(int port);
    ~UDPSocket();

    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    bool CreateSocket();
    // Binds to `port` on all local addresses: BindSucceeded or BindFailed.
    int BindSocket();
    // Sends one datagram to dotted IPv4 `address` at `port`: SendSucceeded or SendFailed.
    int Send(const char* address, Buffer buffer);
    // Zero-fills the buffer and receives one datagram into it:
    // ReceiveSucceeded, or ReceiveFailed without a report.
    int Receive(Buffer buffer);

    // From now on Receive waits at most `milliseconds` for a datagram and
    // then fails. 0 (the default) or less: it waits with no limit. A send
    // never waits for the network.
    void SetTimeLimit(int milliseconds);

private:
    SOCKET socketHandle;
    int port;
    // Milliseconds; 0 for none.
    int timeLimit;
};
