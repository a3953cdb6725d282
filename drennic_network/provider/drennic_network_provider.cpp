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

// For the global provider this runs during static destruction, so transfers on other threads must
// have ended by then. It also runs when Shutdown was already called.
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
    options.timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void DrennicNetworkProvider::SetAddressFamily(AddressFamily family) {
    options.family = family;
}

void DrennicNetworkProvider::SetWholeMessage(bool whole) {
    options.wholeMessage = whole;
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, char* data, int length, bool isUdp) {
    int sent = 0;
    return Send(address, remotePort, data, length, isUdp, sent);
}

int DrennicNetworkProvider::Receive(int localPort, char* buffer, int length, bool isUdp) {
    int received = 0;
    return Receive(localPort, buffer, length, isUdp, received);
}

void DrennicNetworkProvider::SetObserver(TransferObserver* transferObserver) {
    options.observer = transferObserver;
}

// Calls the overload that takes no family, so SetAddressFamily has no effect on this result.
bool DrennicNetworkProvider::ResolveIPv4Address(const char* name, char* address, int length) {
    return TellResolved(name, address, UDPSocket::ResolveAddress(name, address, length));
}

bool DrennicNetworkProvider::ResolveAddress(const char* name, char* address, int length) {
    return TellResolved(name, address, UDPSocket::ResolveAddress(name, address, length, options.family));
}

bool DrennicNetworkProvider::TellResolved(const char* name, const char* address, bool resolved) {
    if (resolved && options.observer != nullptr) {
        options.observer->Resolved(name, address);
    }
    return resolved;
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, char* data, int length, bool isUdp, int& sent) {
    return Send(address, remotePort, static_cast<const char*>(data), length, isUdp, sent);
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, const char* data, int length, bool isUdp,
                                 int& sent) {
    int failure = 0;
    return SendBytes(address, remotePort, data, length, isUdp, sent, failure);
}

int DrennicNetworkProvider::SendBytes(const char* address, int remotePort, const char* data, int length, bool isUdp,
                                      int& sent, int& failure) {
    sent = 0;
    if (isUdp) {
        UDPSocket clientSocket(remotePort, FamilyInForce());
        int result = clientSocket.SetOptions(options) ? clientSocket.Send(address, data, length, sent) : SendFailed;
        failure = clientSocket.FirstFailure();
        return result;
    }

    TCPSocket clientSocket(0, FamilyInForce());
    int connectResult = ConnectClient(clientSocket, address, remotePort);
    if (connectResult != ConnectSucceeded) {
        failure = clientSocket.FirstFailure();
        return connectResult;
    }
    int sendResult = clientSocket.Send(data, length, sent);
    // A whole-message send has ended its sending side itself. After a failed
    // send the Disconnect fails too, on the closed socket, and reports so;
    // the socket keeps its first failure, the send's, as the transfer's.
    if (!options.wholeMessage) {
        clientSocket.Disconnect();
    }
    failure = clientSocket.FirstFailure();
    return sendResult;
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, const char* data, int length, bool isUdp,
                                 int& sent, std::error_code& error) {
    int failure = 0;
    int result = SendBytes(address, remotePort, data, length, isUdp, sent, failure);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, std::string_view data, bool isUdp) {
    std::size_t sent = 0;
    std::error_code error;
    return Send(address, remotePort, data, isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, std::string_view data, bool isUdp,
                                 std::size_t& sent, std::error_code& error) {
    return Send(address, remotePort, reinterpret_cast<const std::byte*>(data.data()), data.size(), isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, const std::byte* data, std::size_t length,
                                 bool isUdp) {
    std::size_t sent = 0;
    std::error_code error;
    return Send(address, remotePort, data, length, isUdp, sent, error);
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, const std::byte* data, std::size_t length,
                                 bool isUdp, std::size_t& sent, std::error_code& error) {
    sent = 0;
    int failure = 0;
    if (RefusesLongView(length, isUdp ? report_labels::UdpSend : report_labels::TcpSend, failure)) {
        error = MakeWinsockErrorCode(failure);
        return SendFailed;
    }
    int taken = 0;
    int result = SendBytes(address, remotePort, reinterpret_cast<const char*>(data), static_cast<int>(length), isUdp,
                           taken, failure);
    sent = static_cast<std::size_t>(taken);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int localPort, char* buffer, int length, bool isUdp, int& received,
                                    std::error_code& error) {
    int failure = 0;
    int result = ReceiveBytes(localPort, buffer, length, isUdp, received, failure);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int localPort, std::byte* buffer, std::size_t length, bool isUdp) {
    std::size_t received = 0;
    std::error_code error;
    return Receive(localPort, buffer, length, isUdp, received, error);
}

int DrennicNetworkProvider::Receive(int localPort, std::byte* buffer, std::size_t length, bool isUdp,
                                    std::size_t& received, std::error_code& error) {
    received = 0;
    int failure = 0;
    if (RefusesLongView(length, isUdp ? nullptr : report_labels::TcpReceive, failure)) {
        error = MakeWinsockErrorCode(failure);
        return ReceiveFailed;
    }
    int got = 0;
    int result = ReceiveBytes(localPort, reinterpret_cast<char*>(buffer), static_cast<int>(length), isUdp, got,
                              failure);
    received = static_cast<std::size_t>(got);
    error = TransferError(result, failure);
    return result;
}

int DrennicNetworkProvider::Receive(int localPort, char* buffer, int length, bool isUdp, int& received) {
    int failure = 0;
    return ReceiveBytes(localPort, buffer, length, isUdp, received, failure);
}

int DrennicNetworkProvider::ReceiveBytes(int localPort, char* buffer, int length, bool isUdp, int& received,
                                         int& failure) {
    received = 0;
    Buffer dataToReceive(buffer, length);
    if (isUdp) {
        UDPSocket serverSocket(localPort, FamilyInForce());
        int result = BindFailed;
        if (serverSocket.SetOptions(options) && serverSocket.BindSocket() == BindSucceeded) {
            result = serverSocket.Receive(dataToReceive, received);
        }
        failure = serverSocket.FirstFailure();
        return result;
    }

    TCPConnection client;
    if (!AcceptOneClient(localPort, OptionsInForce(), client, failure)) {
        return ReceiveFailed;
    }
    int result = client.Receive(dataToReceive, received);
    failure = client.FirstFailure();
    return result;
}

bool DrennicNetworkProvider::SetLocalAddress(const char* address) {
    if (address == nullptr || address[0] == '\0') {
        options.localAddress.clear();
        return true;
    }
    LocalAddress checked;
    if (!checked.Set(address, options.family, report_labels::ProviderSetLocalAddress)) {
        return false;
    }
    options.localAddress = address;
    localFamily = checked.Family();
    return true;
}

TransferOptions DrennicNetworkProvider::WholeByDefault() {
    TransferOptions whole;
    whole.wholeMessage = true;
    return whole;
}

TransferOptions DrennicNetworkProvider::OptionsInForce() const {
    TransferOptions inForce = options;
    inForce.family = FamilyInForce();
    return inForce;
}

TransferOptions DrennicNetworkProvider::StreamOptions() const {
    // A streamed receive reads to the peer's end whatever the mode.
    TransferOptions stream = OptionsInForce();
    stream.wholeMessage = false;
    return stream;
}

AddressFamily DrennicNetworkProvider::FamilyInForce() const {
    return options.localAddress.empty() ? options.family : localFamily;
}

int DrennicNetworkProvider::ConnectClient(TCPSocket& clientSocket, const char* address, int remotePort) {
    if (!clientSocket.SetOptions(options)) {
        return ConnectFailed;
    }
    return clientSocket.Connect(address, remotePort);
}

int DrennicNetworkProvider::ProbePort(const char* address, int remotePort) {
    std::error_code error;
    return ProbePort(address, remotePort, error);
}

int DrennicNetworkProvider::ProbePort(const char* address, int remotePort, std::error_code& error) {
    TCPSocket probe(0, FamilyInForce());
    int result = ConnectFailed;
    if (probe.SetOptions(options)) {
        // Closed at once: the peer sees an orderly end with nothing before it.
        result = probe.Connect(address, remotePort);
    }
    error = TransferError(result, probe.FirstFailure());
    return result;
}

namespace {

// The server of ServeMessages, listening: false
// after its report.
bool StartServer(TCPServer& server, const TransferOptions& options) {
    return server.SetOptions(options) && server.Listen();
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

int DrennicNetworkProvider::ServeMessages(int localPort, char* buffer, int length, MessageHandler& handler) {
    std::error_code error;
    return ServeMessages(localPort, buffer, length, handler, error);
}

int DrennicNetworkProvider::ServeMessages(int localPort, char* buffer, int length, MessageHandler& handler,
                                          std::error_code& error) {
    error.clear();
    TCPServer server(localPort, FamilyInForce());
    if (!StartServer(server, options)) {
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
        int result = options.wholeMessage ? client.Receive(Buffer(buffer, length), received, takes)
                                          : client.Receive(Buffer(buffer, length), received);
        // Closed before the message is handed on, so that its sender learns
        // at once whether it was taken, whatever else the handler does.
        client.Close();
        if (!handler.Handle(result, buffer, received)) {
            return ReceiveSucceeded;
        }
    }
}

int DrennicNetworkProvider::SendFrom(const char* address, int remotePort, NativeHandle source, StreamCount& count) {
    count = StreamCount{};
    TCPSocket clientSocket(0, FamilyInForce());
    int connectResult = ConnectClient(clientSocket, address, remotePort);
    if (connectResult != ConnectSucceeded) {
        return StreamResult(connectResult, clientSocket.FirstFailure(), count);
    }
    int sendResult = clientSocket.SendFrom(source, count);
    if (!options.wholeMessage && sendResult == SendSucceeded) {
        clientSocket.Disconnect();
    }
    return sendResult;
}

int DrennicNetworkProvider::SendFrom(const char* address, int remotePort, NativeHandle source, StreamCount& count,
                                     std::error_code& error) {
    int result = SendFrom(address, remotePort, source, count);
    error = StreamError(result, count);
    return result;
}

namespace {

// One client's streamed message, `receive` taking it from the connection. A
// failure before the message (the bind, the listen, the accept) is the
// count's socketError.
template <typename Receive>
int ReceiveStreamFromOneClient(int localPort, const TransferOptions& options, StreamCount& count, Receive receive) {
    count = StreamCount{};
    TCPConnection client;
    int failure = 0;
    if (!AcceptOneClient(localPort, options, client, failure)) {
        return StreamResult(ReceiveFailed, failure, count);
    }
    return receive(client);
}

} // namespace

int DrennicNetworkProvider::ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count) {
    return ReceiveStreamFromOneClient(localPort, StreamOptions(), count,
                                      [&](TCPSocket& client) { return client.ReceiveInto(target, most, count); });
}

int DrennicNetworkProvider::ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count,
                                        MessageCommit& commit) {
    return ReceiveStreamFromOneClient(localPort, StreamOptions(), count, [&](TCPSocket& client) {
        return client.ReceiveInto(target, most, count, commit);
    });
}

int DrennicNetworkProvider::ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count) {
    return ReceiveStreamFromOneClient(localPort, StreamOptions(), count, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count);
    });
}

int DrennicNetworkProvider::ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, MessageCommit& commit) {
    return ReceiveStreamFromOneClient(localPort, StreamOptions(), count, [&](TCPSocket& client) {
        return client.ReceiveEach(Buffer(piece, pieceLength), sink, most, count, commit);
    });
}

int DrennicNetworkProvider::ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count,
                                        std::error_code& error) {
    int result = ReceiveInto(localPort, target, most, count);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count,
                                        MessageCommit& commit, std::error_code& error) {
    int result = ReceiveInto(localPort, target, most, count, commit);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, std::error_code& error) {
    int result = ReceiveEach(localPort, piece, pieceLength, sink, most, count);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most,
                                        StreamCount& count, MessageCommit& commit, std::error_code& error) {
    int result = ReceiveEach(localPort, piece, pieceLength, sink, most, count, commit);
    error = StreamError(result, count);
    return result;
}

int DrennicNetworkProvider::Send(const char* address, int remotePort, const char* data, int length, bool isUdp) {
    int sent = 0;
    return Send(address, remotePort, data, length, isUdp, sent);
}

} // namespace drennic
