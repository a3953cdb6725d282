#pragma once

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"
#include "drennic_network/sockets/transfer_observer.h"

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
    // As Send(address, buffer); `sent` is the datagram's length, or 0 if it failed.
    int Send(const char* address, Buffer buffer, int& sent);
    // Zero-fills the buffer and receives one datagram into it:
    // ReceiveSucceeded, or ReceiveFailed without a report (a negative length
    // fails so, and nothing is written).
    int Receive(Buffer buffer);
    // As Receive(buffer); `received` is how many bytes it put in the buffer:
    // the datagram's length, the buffer's length for a datagram too long for
    // it (ReceiveFailed, the buffer holding its first bytes), else 0.
    int Receive(Buffer buffer, int& received);

    // Resolves `name` (a host name or dotted text) to its first IPv4 address
    // and writes that as dotted text, which Send takes, into `address`, of
    // `length` bytes (16 are always enough). False, with a report, when the
    // resolver fails; false, with none, when `length` is too small.
    static bool ResolveAddress(const char* name, char* address, int length);

    // From now on Receive waits at most `milliseconds` for a datagram and
    // then fails. 0 (the default) or less: it waits with no limit. A send
    // never waits for the network.
    void SetTimeLimit(int milliseconds);

    // From now on the steps of the receive (bound, the datagram's sender) go
    // to `observer` too; null (the default) for none.
    void SetObserver(TransferObserver* observer);

private:
    SOCKET socketHandle;
    int port;
    // Milliseconds; 0 for none.
    int timeLimit;
    TransferObserver* observer;
};
