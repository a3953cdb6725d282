#include "drennic_network/sockets/tcp_listener.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/socket_steps.h"

TCPListener::TCPListener(int port) : TCPSocket(port) {
    // A failed bind has been reported; Listen then fails on the unbound socket.
    BindSocket();
}

bool TCPListener::Listen() {
    if (listen(socketHandle, SOMAXCONN) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("TCPListener::Listen");
        return false;
    }

    SOCKET listeningSocket = socketHandle;
    // With a time limit, accept is called only once a client is waiting.
    if (WaitWithinTimeLimit(listeningSocket, SocketWait::Readable, timeLimit) == SOCKET_ERROR) {
        socketHandle = INVALID_SOCKET;
    } else {
        socketHandle = accept(listeningSocket, nullptr, nullptr);
    }
    if (socketHandle == INVALID_SOCKET) {
        NetworkCore::GetInstance()->ReportError("TCPListener::Listen");
    }
    // The listener serves one connection; nothing uses the listening socket again.
    CloseSocketOnce(listeningSocket);
    return socketHandle != INVALID_SOCKET;
}
