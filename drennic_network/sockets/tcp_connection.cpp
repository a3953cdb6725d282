#include "drennic_network/sockets/tcp_connection.h"

#include "drennic_network/core/platform_socket.h"

namespace drennic {

TCPConnection::TCPConnection() : TCPSocket(INVALID_SOCKET, AF_INET) {}

bool TCPConnection::IsConnected() const {
    // Tests only the handle, so a peer's close alone leaves this true.
    return socketHandle != INVALID_SOCKET;
}

void TCPConnection::Close() {
    CloseSocketHandle();
}

void TCPConnection::TakeOver(SOCKET handle, int acceptedFamily) {
    CloseSocketHandle();
    socketHandle = handle;
    handleFamily = acceptedFamily;
    options.family = acceptedFamily == AF_INET6 ? AddressFamily::IPv6 : AddressFamily::IPv4;
    // A new connection: what failed on the last one is not its cause.
    firstFailure = 0;
}

} // namespace drennic
