#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/sockets/tcp_socket.h"

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

class TCPServer;

// One client's connection, as a TCPServer accepts it: a TCPSocket whose
// handle the server hands over, with every call of a connected socket
// (Receive, Send, the whole-message mode, the time limit, Disconnect).
// Holds no connection until TCPServer::Accept gives it one; taking the next
// one closes the last.
// Threads: as TCPSocket.
class DRENNIC_API TCPConnection : public TCPSocket {
public:
    TCPConnection();

    TCPConnection(TCPConnection&& other) noexcept = default;
    TCPConnection& operator=(TCPConnection&& other) noexcept = default;

    // Whether it holds a connection.
    bool IsConnected() const;
    // Closes the connection now (the peer sees an orderly end), rather than
    // when the object goes or takes the next one.
    void Close();

private:
    friend class TCPServer;
    // Closes the connection it held, if any, and owns `handle` from now on.
    void TakeOver(SOCKET handle, int handleFamily);
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TCPConnection;
#endif
