#include "drennic_network/sockets/tcp_server.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/server_face.h"

#include <cstring>
#include <utility>

namespace drennic {

TCPServer::TCPServer(int port) : TCPServer(port, AddressFamily::IPv4) {}

TCPServer::TCPServer(int port, AddressFamily family) : TCPServer(port, family, serverFace) {}

TCPServer::TCPServer(int port, AddressFamily family, const ServerFace& face)
    : socketHandle(INVALID_SOCKET), port(port), handleFamily(AF_INET), face(&face) {
    options.family = family;
    // A failure has been reported and kept; Listen then fails on the handle.
    CreateSocket();
}

TCPServer::TCPServer(SOCKET listening, int listeningFamily, int port, AddressFamily family, const ServerFace& face)
    : socketHandle(listening), port(port), handleFamily(listeningFamily), face(&face), bindTried(true) {
    options.family = family;
}

TCPServer::~TCPServer() {
    Close();
}

TCPServer::TCPServer(TCPServer&& other) noexcept
    : socketHandle(other.socketHandle), port(other.port), options(std::move(other.options)),
      handleFamily(other.handleFamily), face(other.face), bindTried(other.bindTried), localAddress(other.localAddress),
      setupFailure(other.setupFailure), acceptError(other.acceptError) {
    other.socketHandle = INVALID_SOCKET;
}

TCPServer& TCPServer::operator=(TCPServer&& other) noexcept {
    if (this != &other) {
        Close();
        socketHandle = other.socketHandle;
        other.socketHandle = INVALID_SOCKET;
        port = other.port;
        options = std::move(other.options);
        handleFamily = other.handleFamily;
        face = other.face;
        bindTried = other.bindTried;
        localAddress = other.localAddress;
        setupFailure = other.setupFailure;
        acceptError = other.acceptError;
    }
    return *this;
}

void TCPServer::CreateSocket() {
    int error = 0;
    socketHandle = CreateSocketOfFamily(options.family, SOCK_STREAM, IPPROTO_TCP, face->createLabel, handleFamily,
                                        error);
    if (socketHandle == INVALID_SOCKET) {
        KeepSetupFailure(error);
    }
}

void TCPServer::KeepSetupFailure(int error) noexcept {
    if (setupFailure == 0) {
        setupFailure = error;
    }
}

bool TCPServer::SetLocalAddress(const char* address) {
    int error = 0;
    if (!localAddress.Set(address, options.family, report_labels::ServerSetLocalAddress, error)) {
        KeepSetupFailure(error);
        return false;
    }
    options.family = localAddress.Family();
    options.localAddress = address;
    if (handleFamily != localAddress.SystemFamily()) {
        CloseSocketOnce(socketHandle);
        CreateSocket();
    }
    return socketHandle != INVALID_SOCKET;
}

bool TCPServer::Bind() {
    bindTried = true;
    int error = 0;
    int bound = localAddress.IsSet() ? localAddress.Bind(socketHandle, port, face->bindLabel, error)
                                     : BindToAllAddresses(socketHandle, handleFamily, port, face->bindLabel, error);
    if (bound != BindSucceeded) {
        KeepSetupFailure(error);
        return false;
    }
    return true;
}

bool TCPServer::Listen() {
    // A bind tried before (a listener's, on construction) is not tried
    // again: after its failure the listen fails on the unbound socket.
    if (!bindTried && !Bind()) {
        return false;
    }
    int error = 0;
    if (socket_ops::Listen(socketHandle, SOMAXCONN, error) == SOCKET_ERROR) {
        ReportFailure(error, face->listenLabel);
        KeepSetupFailure(error);
        return false;
    }
    if (options.observer != nullptr) {
        options.observer->Waiting(port, false);
    }
    return true;
}

// Asks the system instead of returning `port`, which stays 0 when the system was left to choose.
int TCPServer::ListeningPort() const {
    SocketAddress bound;
    std::memset(&bound, 0, sizeof(bound));
    // The call reads this as the room available and overwrites it with the address's real length.
    bound.length = static_cast<int>(sizeof(bound.storage));
    int error = 0;
    if (socketHandle == INVALID_SOCKET
        || socket_ops::GetSocketName(socketHandle, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length, error)
               == SOCKET_ERROR) {
        return 0;
    }
    return AddressPort(bound);
}

SOCKET TCPServer::AcceptHandle(int& acceptedFamily) {
    SocketAddress client;
    std::memset(&client, 0, sizeof(client));
    client.length = static_cast<int>(sizeof(client.storage));
    sockaddr* clientAddress = face->asksClientAddress ? reinterpret_cast<sockaddr*>(&client.storage) : nullptr;
    int* clientLength = face->asksClientAddress ? &client.length : nullptr;
    SOCKET accepted = INVALID_SOCKET;
    int error = 0;
    // With a time limit, accept is called only once a client is waiting.
    if (WaitWithinTimeLimit(socketHandle, SocketWait::Readable, options.timeLimit, error) == 0) {
        accepted = socket_ops::Accept(socketHandle, clientAddress, clientLength, error);
    }
    if (accepted == INVALID_SOCKET) {
        acceptError = error;
        ReportFailure(error, face->acceptLabel);
        return INVALID_SOCKET;
    }
    acceptError = 0;
    if (face->asksClientAddress) {
        acceptedFamily = client.Family() == AF_INET6 ? AF_INET6 : AF_INET;
        if (options.observer != nullptr) {
            options.observer->HeardFrom(AddressText(client).c_str(), AddressPort(client), false);
        }
        return accepted;
    }
    acceptedFamily = handleFamily;
    // A client that has already reset the connection has no address left
    // to ask for; the observer then hears of no peer, and the bytes still
    // count.
    if (options.observer != nullptr
        && socket_ops::GetPeerName(accepted, reinterpret_cast<sockaddr*>(&client.storage), &client.length, error)
               == 0) {
        options.observer->HeardFrom(AddressText(client).c_str(), AddressPort(client), false);
    }
    return accepted;
}

bool TCPServer::Accept(TCPConnection& connection) {
    int acceptedFamily = AF_INET;
    SOCKET accepted = AcceptHandle(acceptedFamily);
    if (accepted == INVALID_SOCKET) {
        return false;
    }
    connection.TakeOver(accepted, acceptedFamily);
    connection.SetTimeLimit(options.timeLimit);
    connection.SetWholeMessage(options.wholeMessage);
    connection.SetObserver(options.observer);
    return true;
}

TCPConnection TCPServer::Accept() {
    TCPConnection connection;
    Accept(connection);
    return connection;
}

int TCPServer::FirstFailure() const noexcept {
    return setupFailure != 0 ? setupFailure : acceptError;
}

bool TCPServer::AcceptFailedOnOneClient() const {
    return acceptError == WSAECONNRESET || acceptError == WSAECONNABORTED || acceptError == WSAENOTCONN;
}

SOCKET TCPServer::Release() noexcept {
    SOCKET listening = socketHandle;
    socketHandle = INVALID_SOCKET;
    return listening;
}

void TCPServer::Close() {
    CloseSocketOnce(socketHandle);
}

void TCPServer::SetTimeLimit(int milliseconds) noexcept {
    options.timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void TCPServer::SetWholeMessage(bool whole) {
    options.wholeMessage = whole;
}

bool TCPServer::SetOptions(const TransferOptions& given) {
    SetTimeLimit(given.timeLimit);
    SetWholeMessage(given.wholeMessage);
    SetObserver(given.observer);
    return given.localAddress.empty() || SetLocalAddress(given.localAddress.c_str());
}

void TCPServer::SetObserver(TransferObserver* transferObserver) {
    options.observer = transferObserver;
}

} // namespace drennic
