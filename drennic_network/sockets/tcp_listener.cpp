#include "drennic_network/sockets/tcp_listener.h"

#include "drennic_network/sockets/server_face.h"
#include "drennic_network/sockets/tcp_server.h"

namespace drennic {

TCPListener::TCPListener(int port) : TCPListener(port, AddressFamily::IPv4) {}

TCPListener::TCPListener(int localPort, AddressFamily addressFamily) : TCPSocket(localPort, addressFamily) {
    // A failed bind has been reported and kept: Listen then fails on the
    // unbound socket, and FirstFailure still names the bind's number.
    BindSocket();
}

bool TCPListener::Listen() {
    // The listening socket is the server's for the listen and the accept,
    // with the listener's reports; a failed listen gives it back.
    TCPServer server(socketHandle, handleFamily, port, options.family, listenerFace);
    socketHandle = INVALID_SOCKET;
    server.SetTimeLimit(options.timeLimit);
    server.SetObserver(options.observer);
    if (!server.Listen()) {
        KeepFailure(server.FirstFailure());
        socketHandle = server.Release();
        return false;
    }
    socketHandle = server.AcceptHandle(handleFamily);
    if (socketHandle == INVALID_SOCKET) {
        KeepFailure(server.FirstFailure());
    }
    // The listener serves one connection; the server closes the listening
    // socket as it goes.
    return socketHandle != INVALID_SOCKET;
}

} // namespace drennic
