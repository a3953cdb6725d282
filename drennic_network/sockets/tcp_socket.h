#pragma once

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"
#include "drennic_network/sockets/transfer_observer.h"

// One IPv4 stream socket for the life of one transfer. It owns its handle,
// closes it at most once, and reports each failing call through NetworkCore.
class DRENNIC_API TCPSocket {
public:
    explicit TCPSocket(int port);
    ~TCPSocket();

    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    bool CreateSocket();
    // Binds to `port` on all local addresses: BindSucceeded or BindFailed.
    int BindSocket();
    // Resolves `address` and `port` and connects: ConnectSucceeded or ConnectFailed.
    int Connect(const char* address, int port);
    // Sends the whole buffer: SendSucceeded or SendFailed.
    int Send(Buffer buffer);
    // As Send(buffer); `sent` is how many of its bytes the system took: all of
    // them on success, those of the calls before the failing one otherwise.
    int Send(Buffer buffer, int& sent);
    // One receive call: ReceiveSucceeded, Disconnected (the peer closed) or ReceiveFailed.
    int Receive(Buffer buffer);
    // As Receive(buffer); `received` is how many bytes it put in the buffer
    // (0 unless ReceiveSucceeded).
    int Receive(Buffer buffer, int& received);
    // Shuts down the sending side: Disconnected or DisconnectFailed.
    int Disconnect();

    // From now on no wait of Connect, Send, Receive or Listen lasts longer
    // than `milliseconds`; one that would fails with WSAETIMEDOUT. 0 (the
    // default) or less: every call blocks with no limit.
    void SetTimeLimit(int milliseconds);

    // From now on the transfer's steps (where the name led, the connection,
    // the bytes moved) go to `observer` too; null (the default) for none.
    // With one, a send hands the system at most a quarter of a megabyte a
    // call, so that progress shows while a big block goes out.
    void SetObserver(TransferObserver* observer);

protected:
    void CloseSocketHandle();

    SOCKET socketHandle;
    int port;
    // Milliseconds; 0 for none.
    int timeLimit;
    TransferObserver* observer;
};
