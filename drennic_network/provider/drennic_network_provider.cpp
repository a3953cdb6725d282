#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/local_address.h"
#include "drennic_network/sockets/tcp_connection.h"
#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/winsock_errors.h"
#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/server_face.h"
#include "drennic_network/sockets/tcp_server.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"
#include "drennic_network/sockets/report_labels.h"

namespace drennic {

namespace {

bool Succeeded(int result) {
    return result == SendSucceeded || result == ReceiveSucceeded || result == Disconnected
           || result == ConnectSucceeded;
}

// A transfer's error: cleared on success, else `failure`, the first failing
// step's Winsock number, which the socket object that failed kept.
std::error_code TransferError(int result, int failure) {
    return Succeeded(result) ? std::error_code() : MakeWinsockErrorCode(failure);
}

// A streamed transfer's error: the failing socket call's number; for a
// failure on the caller's side, which has no Winsock number, the handle's
// own number in the system's category, or, for a sink or commit that
// refused and a source cut while it was sent, operation_canceled (the
// count says which).
std::error_code StreamError(int result, const StreamCount& count) {
    if (Succeeded(result)) {
        return std::error_code();
    }
    if (count.socketError != 0) {
        return MakeWinsockErrorCode(count.socketError);
    }
    if (count.handleError != 0) {
        return std::error_code(count.handleError, std::system_category());
    }
    return std::make_error_code(std::errc::operation_canceled);
}

// A streamed transfer that failed before its socket moved a byte (a
// refused connect, a held port, no client within the time limit): the
// count's socketError is the failing step's number, as for a failure on the
// way.
int StreamResult(int result, int failure, StreamCount& count) {
    if (!Succeeded(result) && count.socketError == 0 && count.handleError == 0 && !count.sinkRefused
        && !count.commitRefused && !count.sourceCut) {
        count.socketError = failure;
    }
    return result;
}

// A byte view longer than one socket call takes, refused before any socket
// is made, as the sockets' own byte views refuse it: true, after the report
// with `label` (none for null, as for a UDP receive), WSAEINVAL in `failure`.
bool RefusesLongView(std::size_t length, const char* label, int& failure) {
    if (!RefusesViewLength(length, failure)) {
        return false;
    }
    if (label != nullptr) {
        ReportFailure(failure, label);
    }
    return true;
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
    int failure = 0;
    return SendBytes(address, port, data, length, isUdp, sent, failure);
}

int DrennicNetworkProvider::SendBytes(const char* address, int port, const char* data, int length, bool isUdp,
                                      int& sent, int& failure) {
    sent = 0;
    if (isUdp) {
        UDPSocket clientSocket(port, FamilyInForce());
        int result = !localAddress.empty() && !clientSocket.SetLocalAddress(localAddress.c_str())
                         ? SendFailed
                         : clientSocket.Send(address, data, length, sent);
        failure = clientSocket.FirstFailure();
        return result;
    }

    TCPSocket clientSocket(port, FamilyInForce());
    int connectResult = ConnectClient(clientSocket, address, port);
    if (connectResult != ConnectSucceeded) {
        failure = clientSocket.FirstFailure();
        return connectResult;
    }
    int sendResult = clientSocket.Send(data, length, sent);
    // A whole-message send has ended its sending side itself. After a failed
    // send the Disconnect fails too, on the closed socket, and reports so;
    // the socket keeps its first failure, the send's, as the transfer's.
    if (!wholeMessage) {
        clientSocket.Disconnect();
    }
    failure = clientSocket.FirstFailure();
    return sendResult;
}

int DrennicNetworkProvider::Send(const char* address, int port, const char* data, int length, bool isUdp, int& sent,
                                 std::error_code& error) {
    int failure = 0;
    int result = SendBytes(address, port, data, length, isUdp, sent, failure);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Send(const char* address, int port, std::string_view data, bool isUdp) {
    std::size_t sent = 0;
    std::error_code error;
    return Send(address, port, data, isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int port, std::string_view data, bool isUdp, std::size_t& sent,
                                 std::error_code& error) {
    return Send(address, port, reinterpret_cast<const std::byte*>(data.data()), data.size(), isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int port, const std::byte* data, std::size_t length, bool isUdp) {
    std::size_t sent = 0;
    std::error_code error;
    return Send(address, port, data, length, isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int port, const std::byte* data, std::size_t length, bool isUdp,
                                 std::size_t& sent, std::error_code& error) {
    sent = 0;
    int failure = 0;
    if (RefusesLongView(length, isUdp ? report_labels::UdpSend : report_labels::TcpSend, failure)) {
        error = MakeWinsockErrorCode(failure);
        return SendFailed;
    }
    int taken = 0;
    int result = SendBytes(address, port, reinterpret_cast<const char*>(data), static_cast<int>(length), isUdp, taken,
                           failure);
    sent = static_cast<std::size_t>(taken);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp, int& received,
                                    std::error_code& error) {
    int failure = 0;
    int result = ReceiveBytes(port, buffer, length, isUdp, received, failure);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int port, std::byte* buffer, std::size_t length, bool isUdp) {
    std::size_t received = 0;
    std::error_code error;
    return Receive(port, buffer, length, isUdp, received, error);
}

int DrennicNetworkProvider::Receive(int port, std::byte* buffer, std::size_t length, bool isUdp, std::size_t& received,
                                    std::error_code& error) {
    received = 0;
    int failure = 0;
    if (RefusesLongView(length, isUdp ? nullptr : report_labels::TcpReceive, failure)) {
        error = MakeWinsockErrorCode(failure);
        return ReceiveFailed;
    }
    int got = 0;
    int result = ReceiveBytes(port, reinterpret_cast<char*>(buffer), static_cast<int>(length), isUdp, got, failure);
    received = static_cast<std::size_t>(got);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp, int& received) {
    int failure = 0;
    return ReceiveBytes(port, buffer, length, isUdp, received, failure);
}

int DrennicNetworkProvider::ReceiveBytes(int port, char* buffer, int length, bool isUdp, int& received, int& failure) {
    received = 0;
    Buffer dataToReceive(buffer, length);
    if (isUdp) {
        UDPSocket serverSocket(port, FamilyInForce());
        int result = BindFailed;
        if (localAddress.empty() || serverSocket.SetLocalAddress(localAddress.c_str())) {
            serverSocket.SetTimeLimit(timeLimit);
            serverSocket.SetObserver(observer);
            if (serverSocket.BindSocket() == BindSucceeded) {
                result = serverSocket.Receive(dataToReceive, received);
            }
        }
        failure = serverSocket.FirstFailure();
        return result;
    }

    TCPConnection client;
    if (!AcceptOneClient(port, OneClientSettings{FamilyInForce(), localAddress, timeLimit, wholeMessage, observer},
                         client, failure)) {
        return ReceiveFailed;
    }
    int result = client.Receive(dataToReceive, received);
    failure = client.FirstFailure();
    return result;
}

bool DrennicNetworkProvider::SetLocalAddress(const char* address) {
    if (address == nullptr || address[0] == '\0') {
        localAddress.clear();
        return true;
    }
    LocalAddress checked;
    if (!checked.Set(address, addressFamily, report_labels::ProviderSetLocalAddress)) {
        return false;
    }
    localAddress = address;
    localFamily = checked.Family();
    return true;
}

OneClientSettings DrennicNetworkProvider::StreamSettings() const {
    // A streamed receive is whole whatever the mode.
    return OneClientSettings{FamilyInForce(), localAddress, timeLimit, false, observer};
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
    std::error_code error;
    return ProbePort(address, port, error);
}

int DrennicNetworkProvider::ProbePort(const char* address, int port, std::error_code& error) {
    TCPSocket probe(port, FamilyInForce());
    int result = ConnectFailed;
    if (localAddress.empty() || probe.SetLocalAddress(localAddress.c_str())) {
        probe.SetTimeLimit(timeLimit);
        probe.SetObserver(observer);
        // Closed at once: the peer sees an orderly end with nothing before it.
        result = probe.Connect(address, port);
    }
    error = TransferError(result, probe.FirstFailure());
    return result;
}

namespace {

// The server of ServeMessages, listening: false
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

int DrennicNetworkProvider::ServeMessages(int port, char* buffer, int length, MessageHandler& handler) {
    std::error_code error;
    return ServeMessages(port, buffer, length, handler, error);
}

int DrennicNetworkProvider::ServeMessages(int port, char* buffer, int length, MessageHandler& handler,
                                          std::error_code& error) {
    error.clear();
    TCPServer server(port, FamilyInForce());
    if (!StartServer(server, localAddress, timeLimit, wholeMessage, observer)) {
        error = MakeWinsockErrorCode(server.FirstFailure());
        return ReceiveFailed;
    }
    TCPConnection client;
    for (;;) {
        if (!server.Accept(client)) {
            if (server.AcceptFailedOnOneClient()) {
                continue;
            }
            error = MakeWinsockErrorCode(server.FirstFailure());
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
        return StreamResult(connectResult, clientSocket.FirstFailure(), count);
    }
    int sendResult = clientSocket.SendFrom(source, count);
    if (!wholeMessage && sendResult == SendSucceeded) {
        clientSocket.Disconnect();
    }
    return sendResult;
}

int DrennicNetworkProvider::SendFrom(const char* address, int port, NativeHandle source, StreamCount& count,
                                     std::error_code& error) {
    int result = SendFrom(address, port, source, count);
    error = StreamError(result, count);
    return result;
}

namespace {

// One client's streamed message, `receive` taking it from the connection. A
// failure before the message (the bind, the listen, the accept) is the
// count's socketError.
template <typename Receive>
int ReceiveStreamFromOneClient(int port, const OneClientSettings& settings, StreamCount& count, Receive receive) {
    count = StreamCount{};
    TCPConnection client;
    int failure = 0;
    if (!AcceptOneClient(port, settings, client, failure)) {
        return StreamResult(ReceiveFailed, failure, count);
    }
    return receive(client);
}

} // namespace

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count) {
    return ReceiveStreamFromOneClient(port, StreamSettings(), count,
                                      [&](TCPSocket& client) { return client.ReceiveInto(target, most, count); });
}

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count,
                                        MessageCommit& commit) {
    return ReceiveStreamFromOneClient(port, StreamSettings(), count, [&](TCPSocket& client) {
        return client.ReceiveInto(target, most, count, commit);
    });
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count) {
    return ReceiveStreamFromOneClient(port, StreamSettings(), count, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count);
    });
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, MessageCommit& commit) {
    return ReceiveStreamFromOneClient(port, StreamSettings(), count, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count, commit);
    });
}

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count,
                                        std::error_code& error) {
    int result = ReceiveInto(port, target, most, count);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveInto(int port, NativeHandle target, long long most, StreamCount& count,
                                        MessageCommit& commit, std::error_code& error) {
    int result = ReceiveInto(port, target, most, count, commit);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, std::error_code& error) {
    int result = ReceiveEach(port, piece, pieceLength, sink, most, count);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveEach(int port, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, MessageCommit& commit, std::error_code& error) {
    int result = ReceiveEach(port, piece, pieceLength, sink, most, count, commit);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::Send(const char* address, int port, const char* data, int length, bool isUdp) {
    int sent = 0;
    return Send(address, port, data, length, isUdp, sent);
}

} // namespace drennic
