#include "drennic_network/sockets/tcp_listener.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/report_labels.h"

#include <cstring>

namespace drennic {

TCPListener::TCPListener(int port) : TCPListener(port, AddressFamily::IPv4) {}

TCPListener::TCPListener(int localPort, AddressFamily addressFamily) : TCPSocket(localPort, addressFamily) {
    // A failed bind has been reported and kept: Listen then fails on the
    // unbound socket, and FirstFailure still names the bind's number.
    BindSocket();
}

bool TCPListener::Listen() {
    int error = 0;
    if (socket_ops::Listen(socketHandle, SOMAXCONN, error) == SOCKET_ERROR) {
        Fail(error, report_labels::ListenerListen);
        return false;
    }

    if (observer != nullptr) {
        observer->Waiting(port, false);
    }

    SOCKET listeningSocket = socketHandle;
    // With a time limit, accept is called only once a client is waiting. It
    // asks for no address: Winsock (Wine's at least) fails an accept that
    // asks, with WSAENOTCONN, once the client has reset the connection, and
    // the bytes it sent before would be lost.
    if (WaitWithinTimeLimit(listeningSocket, SocketWait::Readable, timeLimit, error) == SOCKET_ERROR) {
        socketHandle = INVALID_SOCKET;
    } else {
        socketHandle = socket_ops::Accept(listeningSocket, nullptr, nullptr, error);
    }
    if (socketHandle == INVALID_SOCKET) {
        Fail(error, report_labels::ListenerListen);
    } else if (observer != nullptr) {
        TellPeer();
    }
    // The listener serves one connection; nothing uses the listening socket again.
    CloseSocketOnce(listeningSocket);
    return socketHandle != INVALID_SOCKET;
}

// A client that has already reset the connection has no address left to
// ask for; the observer then hears of no peer, and the bytes still count.
void TCPListener::TellPeer() {
    SocketAddress client;
    std::memset(&client, 0, sizeof(client));
    client.length = static_cast<int>(sizeof(client.storage));
    int error = 0;
    if (socket_ops::GetPeerName(socketHandle, reinterpret_cast<sockaddr*>(&client.storage), &client.length, error)
        == 0) {
        observer->HeardFrom(AddressText(client).c_str(), AddressPort(client), false);
    }
}

} // namespace drennic
