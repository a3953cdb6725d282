/*
 * Holds a socket object's handle and settings; the destructor closes through the same function as
 * an early close, so doing both closes once.
 */
#include "drennic_network/sockets/socket_owner.h"

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/sockets/socket_steps.h"

namespace drennic {

SocketOwner::SocketOwner(int localPort, AddressFamily addressFamily) noexcept
    : socketHandle(INVALID_SOCKET), port(localPort), family(addressFamily), handleFamily(AF_INET), timeLimit(0),
      observer(nullptr) {}

SocketOwner::~SocketOwner() {
    CloseSocketHandle();
}

void SocketOwner::CloseSocketHandle() noexcept {
    CloseSocketOnce(socketHandle);
}

void SocketOwner::SetTimeLimit(int milliseconds) noexcept {
    // Negative limits become 0, the one value the timed steps test for "no limit".
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void SocketOwner::SetObserver(TransferObserver* transferObserver) noexcept {
    observer = transferObserver;
}

} // namespace drennic
