#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/local_address.h"
#include "drennic_network/sockets/tcp_connection.h"
#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_errors.h"
#include "drennic_network/sockets/tcp_listener.h"
#include "drennic_network/sockets/tcp_server.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"

namespace drennic {

namespace {

// The number of a transfer's first failing step, which its report gave (the
// report leaves it as the thread's last error); a receive refused before any
// call, without a report, is the receive call's own refusal.
std::error_code TransferError(int result) {
    bool succeeded = result == SendSucceeded || result == ReceiveSucceeded || result == Disconnected;
    if (succeeded) {
        return std::error_code();
    }
    int number = socket_ops::LastError();
    return MakeWinsockErrorCode(number != 0 ? number : WSAEFAULT);
}

} // namespace

DrennicNetworkProvider networkProvider;

DrennicNetworkProvider::~DrennicNetworkProvider() {
    Shutdown();
}

void DrennicNetworkProvider::Initialize() noexcept {
    NetworkCore::GetInstance()->Startup();
}

void DrennicNetworkProvider::Shutdown() noexcept {
    NetworkCore::GetInstance()->Cleanup();
}

void DrennicNetworkProvider::SetTimeLimit(int milliseconds) noexcept {
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void DrennicNetworkProvider::SetAddressFamily(AddressFamily family) {
    addressFamily = family;
}

void DrennicNetworkProvider::SetWholeMessage(bool whole) {
    wholeMessage = whole;
}

int DrennicNetworkProvider::Send(const char* address, int port, char* data, int length, bool isUdp) {
    int sent = 0;
    return Send(address, port, data, length, isUdp, sent);
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp) {
    int received = 0;
    return Receive(port, buffer, length, isUdp, received);
}

void DrennicNetworkProvider::SetObserver(TransferObserver* transferObserver) {
    observer = transferObserver;
}

bool DrennicNetworkProvider::ResolveIPv4Address(const char* name, char* address, int length) {
    return TellResolved(name, address, UDPSocket::ResolveAddress(name, address, length));
}

bool DrennicNetworkProvider::ResolveAddress(const char* name, char* address, int length) {
    return TellResolved(name, address, UDPSocket::ResolveAddress(name, address, length, addressFamily));
}

bool DrennicNetworkProvider::TellResolved(const char* name, const char* address, bool resolved) {
    if (resolved && observer != nullptr) {
        observer->Resolved(name, address);
    }
    return resolved;
}

int DrennicNetworkProvider::Send(const char* address, int port, char* data, int length, bool isUdp, int& sent) {
    return Send(address, port, static_cast<const char*>(data), length, isUdp, sent);
}

int DrennicNetworkProvider::Send(const char* address, int port, const char* data, int length, bool isUdp, int& sent) {
    sent = 0;
    if (isUdp) {
        UDPSocket clientSocket(port, FamilyInForce());
        if (!localAddress.empty() && !clientSocket.SetLocalAddress(localAddress.c_str())) {
            return SendFailed;
        }
        return clientSocket.Send(address, data, length, sent);
    }

    TCPSocket clientSocket(port, FamilyInForce());
    int connectResult = ConnectClient(clientSocket, address, port);
    if (connectResult != ConnectSucceeded) {
        return connectResult;
    }
    int sendResult = clientSocket.Send(data, length, sent);
    // A whole-message send has ended its sending side itself.
    if (!wholeMessage) {
        // After a failed send the Disconnect fails too, on the closed socket;
        // the send's number stays the transfer's, the first failing step's.
        int sendError = socket_ops::LastError();
        clientSocket.Disconnect();
        if (sendResult != SendSucceeded) {
            socket_ops::SetLastError(sendError);
        }
    }
    return sendResult;
}

int DrennicNetworkProvider::Send(const char* address, int port, const char* data, int length, bool isUdp, int& sent,
                                 std::error_code& error) {
    socket_ops::SetLastError(0);
    int result = Send(address, port, data, length, isUdp, sent);
    error = TransferError(result);
    return result;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp, int& received,
                                    std::error_code& error) {
    socket_ops::SetLastError(0);
    int result = Receive(port, buffer, length, isUdp, received);
    error = TransferError(result);
    return result;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp, int& received) {
    received = 0;
    Buffer dataToReceive(buffer, length);
    if (isUdp) {
        UDPSocket serverSocket(port, FamilyInForce());
        if (!localAddress.empty() && !serverSocket.SetLocalAddress(localAddress.c_str())) {
            return BindFailed;
        }
        serverSocket.SetTimeLimit(timeLimit);
        serverSocket.SetObserver(observer);
        if (serverSocket.BindSocket() == BindFailed) {
            return BindFailed;
        }
        return serverSocket.Receive(dataToReceive, received);
    }

    if (!localAddress.empty()) {
        return ReceiveFromOneClient(port, buffer, length, received);
    }
    TCPListener serverSocket(port, addressFamily);
    serverSocket.SetTimeLimit(timeLimit);
    serverSocket.SetWholeMessage(wholeMessage);
    serverSocket.SetObserver(observer);
    if (!serverSocket.Listen()) {
        return ReceiveFailed;
    }
    return serverSocket.Receive(dataToReceive, received);
}

bool DrennicNetworkProvider::SetLocalAddress(const char* address) {
    if (address == nullptr || address[0] == '\0') {
        localAddress.clear();
        return true;
    }
    LocalAddress checked;
    if (!checked.Set(address, addressFamily, "DrennicNetworkProvider::SetLocalAddress")) {
        return false;
    }
    localAddress = address;
    localFamily = checked.Family();
    return true;
}

AddressFamily DrennicNetworkProvider::FamilyInForce() const {
    return localAddress.empty() ? addressFamily : localFamily;
}

int DrennicNetworkProvider::ConnectClient(TCPSocket& clientSocket, const char* address, int port) {
    if (!localAddress.empty() && !clientSocket.SetLocalAddress(localAddress.c_str())) {
        return ConnectFailed;
    }
    clientSocket.SetTimeLimit(timeLimit);
    clientSocket.SetWholeMessage(wholeMessage);
    clientSocket.SetObserver(observer);
    return clientSocket.Connect(address, port);
}

int DrennicNetworkProvider::ProbePort(const char* address, int port) {
    TCPSocket probe(port, FamilyInForce());
    if (!localAddress.empty() && !probe.SetLocalAddress(localAddress.c_str())) {
        return ConnectFailed;
    }
    probe.SetTimeLimit(timeLimit);
    probe.SetObserver(observer);
    // Closed at once: the peer sees an orderly end with nothing before it.
    return probe.Connect(address, port);
}

namespace {

// The server of ServeMessages and ReceiveFromOneClient, listening: false
// after its report.
bool StartServer(TCPServer& server, const std::string& localAddress, int timeLimit, bool wholeMessage,
                 TransferObserver* observer) {
    if (!localAddress.empty() && !server.SetLocalAddress(localAddress.c_str())) {
        return false;
    }
    server.SetTimeLimit(timeLimit);
    server.SetWholeMessage(wholeMessage);
    server.SetObserver(observer);
    return server.Listen();
}

// A whole message's commit in ServeMessages: the handler takes it.
class HandlerTakes : public MessageCommit {
public:
    HandlerTakes(MessageHandler& handler, const char* data, const int& received)
        : handler(handler), data(data), received(received) {}

    bool Commit() override { return handler.Take(data, received); }

private:
    MessageHandler& handler;
    const char* data;
    const int& received;
};

} // namespace

int DrennicNetworkProvider::ReceiveFromOneClient(int port, char* buffer, int length, int& received) {
    TCPServer server(port, FamilyInForce());
    TCPConnection client;
    if (!StartServer(server, localAddress, timeLimit, wholeMessage, observer) || !server.Accept(client)) {
        return ReceiveFailed;
    }
    // One client only: the server stops listening before the message comes.
    server.Close();
    return client.Receive(Buffer(buffer, length), received);
}

int DrennicNetworkProvider::ServeMessages(int port, char* buffer, int length, MessageHandler& handler) {
    TCPServer server(port, FamilyInForce());
    if (!StartServer(server, localAddress, timeLimit, wholeMessage, observer)) {
        return ReceiveFailed;
    }
    TCPConnection client;
    for (;;) {
        if (!server.Accept(client)) {
            if (server.AcceptFailedOnOneClient()) {
                continue;
            }
            return ReceiveFailed;
        }
        int received = 0;
        HandlerTakes takes(handler, buffer, received);
        int result = wholeMessage ? client.Receive(Buffer(buffer, length), received, takes)
                                  : client.Receive(Buffer(buffer, length), received);
        // Closed before the message is handed on, so that its sender learns
        // at once whether it was taken, whatever else the handler does.
        client.Close();
        if (!handler.Handle(result, buffer, received)) {
            return ReceiveSucceeded;
        }
    }
}

int DrennicNetworkProvider::SendFrom(const char* address, int port, NativeHandle source, StreamCount& count) {
    count = StreamCount{};
    TCPSocket clientSocket(port, FamilyInForce());
    int connectResult = ConnectClient(clientSocket, address, port);
    if (connectResult != ConnectSucceeded) {
        return connectResult;
    }
    int sendResult = clientSocket.SendFrom(source, count);
    if (!wholeMessage && sendResult == SendSucceeded) {
        clientSocket.Disconnect();
    }
    return sendResult;
}

namespace {

// One client's streamed message, `receive` taking it from the connection:
// from a server on the local address when one is set, as
// ReceiveFromOneClient, else from a listener on all addresses.
template <typename Receive>
int ReceiveStreamFromOneClient(int port, AddressFamily family, const std::string& localAddress, int timeLimit,
                               TransferObserver* observer, Receive receive) {
    if (!localAddress.empty()) {
        TCPServer server(port, family);
        TCPConnection client;
        if (!StartServer(server, localAddress, timeLimit, false, observer) || !server.Accept(client)) {
            return ReceiveFailed;
        }
        server.Close();
        return receive(client);
    }
    TCPListener serverSocket(port, family);
    serverSocket.SetTimeLimit(timeLimit);
    serverSocket.SetObserver(observer);
    if (!serverSocket.Listen()) {
        return ReceiveFailed;
    }
    return receive(serverSocket);
}

} // namespace

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count) {
    count = StreamCount{};
    return ReceiveStreamFromOneClient(port, FamilyInForce(), localAddress, timeLimit, observer,
                                      [&](TCPSocket& client) { return client.ReceiveInto(target, most, count); });
}

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count,
                                        MessageCommit& commit) {
    count = StreamCount{};
    return ReceiveStreamFromOneClient(port, FamilyInForce(), localAddress, timeLimit, observer, [&](TCPSocket& client) {
        return client.ReceiveInto(target, most, count, commit);
    });
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count) {
    count = StreamCount{};
    return ReceiveStreamFromOneClient(port, FamilyInForce(), localAddress, timeLimit, observer, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count);
    });
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, MessageCommit& commit) {
    count = StreamCount{};
    return ReceiveStreamFromOneClient(port, FamilyInForce(), localAddress, timeLimit, observer, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count, commit);
    });
}

int DrennicNetworkProvider::Send(const char* address, int port, const char* data, int length, bool isUdp) {
    int sent = 0;
    return Send(address, port, data, length, isUdp, sent);
}

} // namespace drennic
