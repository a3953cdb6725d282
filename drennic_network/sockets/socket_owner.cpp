#include "drennic_network/sockets/socket_owner.h"

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/sockets/socket_steps.h"

#include <utility>

namespace drennic {

SocketOwner::SocketOwner(int localPort, AddressFamily addressFamily) noexcept
    : socketHandle(INVALID_SOCKET), port(localPort), handleFamily(AF_INET), firstFailure(0) {
    options.family = addressFamily;
}

SocketOwner::~SocketOwner() {
    CloseSocketHandle();
}

SocketOwner::SocketOwner(SocketOwner&& other) noexcept
    : socketHandle(other.socketHandle), port(other.port), options(std::move(other.options)),
      handleFamily(other.handleFamily), firstFailure(other.firstFailure) {
    other.socketHandle = INVALID_SOCKET;
}

SocketOwner& SocketOwner::operator=(SocketOwner&& other) noexcept {
    if (this != &other) {
        CloseSocketHandle();
        socketHandle = other.socketHandle;
        other.socketHandle = INVALID_SOCKET;
        port = other.port;
        options = std::move(other.options);
        handleFamily = other.handleFamily;
        firstFailure = other.firstFailure;
    }
    return *this;
}

void SocketOwner::CloseSocketHandle() noexcept {
    CloseSocketOnce(socketHandle);
}

void SocketOwner::SetTimeLimit(int milliseconds) noexcept {
    options.timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void SocketOwner::SetObserver(TransferObserver* transferObserver) noexcept {
    options.observer = transferObserver;
}

int SocketOwner::FirstFailure() const noexcept {
    return firstFailure;
}

void SocketOwner::KeepFailure(int error) noexcept {
    if (firstFailure == 0) {
        firstFailure = error;
    }
}

void SocketOwner::Fail(int error, const char* label) {
    ReportFailure(error, label);
    KeepFailure(error);
}

} // namespace drennic
