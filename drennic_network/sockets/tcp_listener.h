#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/sockets/tcp_socket.h"

// The server side of one TCP transfer: binds to its port on construction,
// waits for exactly one client, and from then on is that client's connection.
class DRENNIC_API TCPListener : public TCPSocket {
public:
    explicit TCPListener(int port);
    // A listener of `family`: for Either one socket that takes IPv4 and IPv6
    // clients alike.
    TCPListener(int port, AddressFamily family);

    // Listens, accepts one client and takes over its connection; true on success.
    bool Listen();
};
