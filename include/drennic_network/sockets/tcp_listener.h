#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/sockets/tcp_socket.h"

namespace drennic {

// The server side of one TCP transfer: binds to its port on construction,
// waits for exactly one client, and from then on is that client's connection.
// It listens and accepts through a TCPServer, with reports of its own.
// Threads: as TCPSocket, one thread at a time for each object.
class DRENNIC_API TCPListener : public TCPSocket {
public:
    explicit TCPListener(int port);
    // A listener of `family`: for Either one socket that takes IPv4 and IPv6
    // clients alike.
    TCPListener(int port, AddressFamily family);

    TCPListener(TCPListener&& other) noexcept = default;
    TCPListener& operator=(TCPListener&& other) noexcept = default;

    // Listens, accepts one client and takes over its connection; true on
    // success. After a failed bind (on construction) it still listens, and
    // reports the listen's failure too ("Winsock Error: 10022 from
    // TCPListener::Listen" after "Winsock Error: 10048 from
    // TCPSocket::BindSocket" for a port another socket holds), while
    // FirstFailure stays the bind's number, the cause.
    bool Listen();
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TCPListener;
#endif
