#include "drennic_network/sockets/tcp_socket.h"

#include "drennic_network/core/handle_transfer.h"
#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/stall_limit.h"
#include "drennic_network/sockets/stream_message.h"
#include "drennic_network/sockets/report_labels.h"

#include <sstream>
#include <vector>

namespace drennic {

namespace {

// connect, made non-blocking for as long as it may take when there is a time
// limit: 0, or SOCKET_ERROR with the failing call's number in `error`. A
// socket whose connect failed is left as it is, to be closed.
int ConnectWithin(SOCKET s, const sockaddr* address, int addressLength, int timeLimit, int& error) {
    if (StartCallsUnderTimeLimit(s, timeLimit, error) == SOCKET_ERROR) {
        return SOCKET_ERROR;
    }
    if (socket_ops::Connect(s, address, addressLength, error) == SOCKET_ERROR
        && !ReadyAfterWouldBlock(s, SocketWait::Connected, timeLimit, error)) {
        return SOCKET_ERROR;
    }
    return EndCallsUnderTimeLimit(s, timeLimit, error);
}

// The whole block, failing only once the peer has taken nothing for the
// whole time limit (StallLimit): true, or false with the failing call's
// number in `error`. `sent` counts the bytes that the system took. In
// pieces, no call is handed more than a quarter of a megabyte.
bool SendAllWithin(SOCKET s, const char* next, int remaining, int timeLimit, TransferObserver* observer, bool inPieces,
                   int& sent, int& error) {
    sent = 0;
    if (StartCallsUnderTimeLimit(s, timeLimit, error) == SOCKET_ERROR) {
        return false;
    }
    const long long total = remaining;
    const int piece = inPieces ? 256 * 1024 : remaining;
    StallLimit stall(s, timeLimit);
    // A stream send may take only part of the block; go on until it is all sent.
    do {
        int taken = socket_ops::Send(s, next, remaining < piece ? remaining : piece, 0, error);
        if (taken == SOCKET_ERROR) {
            if (stall.RetryAfterWouldBlock(error)) {
                continue;
            }
            return false;
        }
        stall.Moved();
        next += taken;
        remaining -= taken;
        sent += taken;
        if (observer != nullptr) {
            observer->Moved(sent, total);
        }
    } while (remaining > 0);
    return EndCallsUnderTimeLimit(s, timeLimit, error) == 0;
}

// The most one step of a stream moves: each step reports its progress.
constexpr long long streamStep = 8LL << 20;

// Streams the source to its end, failing only once the peer has taken
// nothing for the whole time limit (StallLimit): true, or false with the
// failing call's number in `error` (or, for the source's own failure,
// count.handleError).
bool SendStepsWithin(SOCKET s, NativeHandle source, int timeLimit, TransferObserver* observer, StreamCount& count,
                     int& error) {
    if (StartCallsUnderTimeLimit(s, timeLimit, error) == SOCKET_ERROR) {
        return false;
    }
    HandleTransfer transfer;
    // A file's length when the send begins: a file that ends before it was
    // cut while it was sent, and what went is not the message.
    const long long total = HandleTransfer::LengthToEnd(source);
    StallLimit stall(s, timeLimit);
    for (;;) {
        long long taken = transfer.SendStep(s, source, streamStep, timeLimit == 0, error);
        if (taken == 0) {
            if (total >= 0 && count.moved < total) {
                count.sourceCut = true;
                error = 0;
                return false;
            }
            break;
        }
        if (taken == SOCKET_ERROR) {
            count.handleError = transfer.HandleError();
            if (count.handleError == 0 && stall.RetryAfterWouldBlock(error)) {
                continue;
            }
            return false;
        }
        stall.Moved();
        count.moved += taken;
        if (observer != nullptr) {
            observer->Moved(count.moved, total);
        }
    }
    return EndCallsUnderTimeLimit(s, timeLimit, error) == 0;
}

void TellResolved(TransferObserver* observer, const char* name, const SocketAddress& address) {
    if (observer != nullptr) {
        observer->Resolved(name, AddressText(address).c_str());
    }
}

void TellConnected(TransferObserver* observer, const SocketAddress& address) {
    if (observer != nullptr) {
        observer->Connected(AddressText(address).c_str(), AddressPort(address));
    }
}

// A send the peer has taken: a whole message's connection may end in the
// ordinary way again.
int SendTaken(SOCKET s, bool wholeMessage) {
    if (wholeMessage) {
        int ignored = 0;
        DisarmReset(s, ignored);
    }
    return SendSucceeded;
}

// The end of a whole received message (`result`: ReceiveSucceeded, or
// Disconnected for an empty one), its connection armed to reset: the
// commit, when there is one, and then the orderly end back; or, when it
// refuses, a reset and ReceiveFailed.
int CommitReceived(SOCKET& s, MessageCommit* commit, bool& refused, int result) {
    int ignored = 0;
    if (commit == nullptr) {
        DisarmReset(s, ignored);
        return result;
    }
    if (!commit->Commit()) {
        refused = true;
        CloseWithReset(s);
        return ReceiveFailed;
    }
    DisarmReset(s, ignored);
    return result;
}

} // namespace

TCPSocket::TCPSocket(int port) : TCPSocket(port, AddressFamily::IPv4) {}

TCPSocket::TCPSocket(int localPort, AddressFamily addressFamily) : SocketOwner(localPort, addressFamily) {
    // A failure has been reported; every later operation fails on the handle.
    CreateSocket();
}

TCPSocket::TCPSocket(SOCKET handle, int acceptedFamily)
    : SocketOwner(0, acceptedFamily == AF_INET6 ? AddressFamily::IPv6 : AddressFamily::IPv4) {
    socketHandle = handle;
    handleFamily = acceptedFamily;
}

bool TCPSocket::CreateSocket() {
    int error = 0;
    socketHandle = CreateSocketOfFamily(options.family, SOCK_STREAM, IPPROTO_TCP, report_labels::TcpCreateSocket,
                                        handleFamily, error);
    if (socketHandle == INVALID_SOCKET) {
        KeepFailure(error);
        return false;
    }
    return true;
}

int TCPSocket::BindSocket() {
    int error = 0;
    int result = localAddress.IsSet()
                     ? localAddress.Bind(socketHandle, port, report_labels::TcpBindSocket, error)
                     : BindToAllAddresses(socketHandle, handleFamily, port, report_labels::TcpBindSocket, error);
    if (result != BindSucceeded) {
        KeepFailure(error);
    }
    return result;
}

bool TCPSocket::SetLocalAddress(const char* address) {
    int error = 0;
    if (!localAddress.Set(address, options.family, report_labels::TcpSetLocalAddress, error)) {
        KeepFailure(error);
        return false;
    }
    options.family = localAddress.Family();
    options.localAddress = address;
    if (handleFamily != localAddress.SystemFamily()) {
        CloseSocketHandle();
        return CreateSocket();
    }
    return socketHandle != INVALID_SOCKET;
}

bool TCPSocket::SetOptions(const TransferOptions& given) {
    SetTimeLimit(given.timeLimit);
    SetWholeMessage(given.wholeMessage);
    SetObserver(given.observer);
    return given.localAddress.empty() || SetLocalAddress(given.localAddress.c_str());
}

bool TCPSocket::BindBeforeConnect() {
    int error = 0;
    if (localAddress.IsSet()
        && localAddress.Bind(socketHandle, 0, report_labels::TcpBindSocket, error) != BindSucceeded) {
        KeepFailure(error);
        return false;
    }
    return true;
}

int TCPSocket::Connect(const char* address, int port) {
    std::ostringstream portString;
    portString << port;
    if (options.family != AddressFamily::IPv4) {
        return ConnectToAny(address, portString.str().c_str());
    }
    SocketAddress server;
    int error = 0;
    if (!ResolveFirstAddress(address, portString.str().c_str(), SOCK_STREAM, IPPROTO_TCP,
                             report_labels::TcpConnectResolve, server, error)) {
        KeepFailure(error);
        return ConnectFailed;
    }
    TellResolved(options.observer, address, server);
    if (!BindBeforeConnect()) {
        return ConnectFailed;
    }
    if (ConnectWithin(socketHandle, server.Get(), server.length, options.timeLimit, error) == SOCKET_ERROR) {
        Fail(error, report_labels::TcpConnect);
        CloseSocketHandle();
        return ConnectFailed;
    }
    TellConnected(options.observer, server);
    return ConnectSucceeded;
}

int TCPSocket::ConnectToAny(const char* address, const char* service) {
    std::vector<SocketAddress> servers;
    int error = 0;
    if (!ResolveAllAddresses(address, service, SOCK_STREAM, IPPROTO_TCP, options.family,
                             report_labels::TcpConnectResolve, servers, error)) {
        KeepFailure(error);
        return ConnectFailed;
    }
    TellResolved(options.observer, address, servers.front());
    int lastError = 0;
    for (const SocketAddress& server : servers) {
        // A socket whose connect failed is not used again; the next address
        // gets a socket of its own family.
        if (socketHandle == INVALID_SOCKET || handleFamily != server.Family()) {
            CloseSocketHandle();
            socketHandle = CreateReportedSocket(server.Family(), SOCK_STREAM, IPPROTO_TCP,
                                                report_labels::TcpCreateSocket, error);
            handleFamily = server.Family();
            if (socketHandle == INVALID_SOCKET) {
                KeepFailure(error);
            }
        }
        // Each try has a socket of its own, so each binds anew.
        if (!BindBeforeConnect()) {
            return ConnectFailed;
        }
        if (ConnectWithin(socketHandle, server.Get(), server.length, options.timeLimit, lastError) == 0) {
            TellConnected(options.observer, server);
            return ConnectSucceeded;
        }
        CloseSocketHandle();
    }
    Fail(lastError, report_labels::TcpConnect);
    return ConnectFailed;
}

int TCPSocket::Send(Buffer buffer) {
    int sent = 0;
    return Send(buffer, sent);
}

int TCPSocket::Send(Buffer buffer, int& sent) {
    return Send(buffer.GetData(), buffer.GetLength(), sent);
}

int TCPSocket::Send(const char* data, int length) {
    int sent = 0;
    return Send(data, length, sent);
}

int TCPSocket::Send(const char* data, int length, int& sent) {
    sent = 0;
    // Until the peer has taken the whole message, every end of this
    // connection is a reset: a failure, a time-out, and the close that the
    // system makes when the process is ended by a signal or crashes. So the
    // receiver never takes a cut message for a whole one. A handle that
    // cannot be armed is one that the send below fails on.
    //
    // An observed send goes in pieces, so that there is progress to tell; so
    // does a whole message: with the reset armed, Wine's blocking send of a
    // block far beyond the socket's buffer never returns once the peer has
    // reset the connection, where a piece fails as it should.
    if (options.wholeMessage) {
        int ignored = 0;
        ArmReset(socketHandle, ignored);
    }
    int error = 0;
    if (RefusesSendLength(length, error)
        || !SendAllWithin(socketHandle, data, length, options.timeLimit, options.observer,
                          options.observer != nullptr || options.wholeMessage, sent, error)
        || (options.wholeMessage && AwaitPeerEnd(socketHandle, options.timeLimit, error) == SOCKET_ERROR)) {
        Fail(error, report_labels::TcpSend);
        CloseSocketHandle();
        return SendFailed;
    }
    return SendTaken(socketHandle, options.wholeMessage);
}

int TCPSocket::Send(std::string_view data) {
    std::size_t sent = 0;
    return Send(data, sent);
}

int TCPSocket::Send(std::string_view data, std::size_t& sent) {
    return Send(reinterpret_cast<const std::byte*>(data.data()), data.size(), sent);
}

int TCPSocket::Send(const std::byte* data, std::size_t length) {
    std::size_t sent = 0;
    return Send(data, length, sent);
}

int TCPSocket::Send(const std::byte* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    int error = 0;
    if (RefusesViewLength(length, error)) {
        Fail(error, report_labels::TcpSend);
        return SendFailed;
    }
    int taken = 0;
    int result = Send(reinterpret_cast<const char*>(data), static_cast<int>(length), taken);
    sent = static_cast<std::size_t>(taken);
    return result;
}

int TCPSocket::Receive(Buffer buffer) {
    int received = 0;
    return Receive(buffer, received);
}

int TCPSocket::Receive(Buffer buffer, int& received) {
    received = 0;
    if (options.wholeMessage) {
        return ReceiveWholeMessage(buffer, received);
    }
    int error = 0;
    if (WaitWithinTimeLimit(socketHandle, SocketWait::Readable, options.timeLimit, error) == SOCKET_ERROR) {
        Fail(error, report_labels::TcpReceive);
        return ReceiveFailed;
    }
    int result = socket_ops::Receive(socketHandle, buffer.GetData(), buffer.GetLength(), 0, error);
    received = result > 0 ? result : 0;
    if (result > 0) {
        return ReceiveSucceeded;
    }
    if (result == 0) {
        return Disconnected;
    }
    Fail(error, report_labels::TcpReceive);
    return ReceiveFailed;
}

int TCPSocket::Receive(std::byte* buffer, std::size_t length) {
    std::size_t received = 0;
    return Receive(buffer, length, received);
}

int TCPSocket::Receive(std::byte* buffer, std::size_t length, std::size_t& received) {
    received = 0;
    int error = 0;
    if (RefusesViewLength(length, error)) {
        Fail(error, report_labels::TcpReceive);
        return ReceiveFailed;
    }
    int got = 0;
    int result = Receive(Buffer(reinterpret_cast<char*>(buffer), static_cast<int>(length)), got);
    received = static_cast<std::size_t>(got);
    return result;
}

int TCPSocket::Receive(Buffer buffer, int& received, MessageCommit& commit) {
    received = 0;
    int ignored = 0;
    ArmReset(socketHandle, ignored);
    int result = ReceiveWholeMessage(buffer, received);
    if (result == ReceiveFailed) {
        CloseWithReset(socketHandle);
        return ReceiveFailed;
    }
    bool refused = false;
    return CommitReceived(socketHandle, result == ReceiveSucceeded ? &commit : nullptr, refused, result);
}

int TCPSocket::ReceiveWholeMessage(Buffer buffer, int& received) {
    int error = 0;
    if (ReceiveUntilPeerEnd(socketHandle, buffer.GetData(), buffer.GetLength(), options.timeLimit, options.observer,
                            received, error)
        == SOCKET_ERROR) {
        bool tooLong = error == WSAEMSGSIZE;
        Fail(error, report_labels::TcpReceive);
        if (tooLong) {
            CloseWithReset(socketHandle);
        }
        return ReceiveFailed;
    }
    return received > 0 ? ReceiveSucceeded : Disconnected;
}

int TCPSocket::SendFrom(NativeHandle source, StreamCount& count) {
    count = StreamCount{};
    // As in Send: until the peer has taken the whole message, every end of
    // the connection is a reset, a signal's or a crash's included.
    if (options.wholeMessage) {
        int ignored = 0;
        ArmReset(socketHandle, ignored);
    }
    int error = 0;
    count.sourceSent = SendStepsWithin(socketHandle, source, options.timeLimit, options.observer, count, error);
    if (!count.sourceSent || (options.wholeMessage && FinishSentMessage(error) == SOCKET_ERROR)) {
        if (count.handleError == 0 && !count.sourceCut) {
            count.socketError = error;
            Fail(error, report_labels::TcpSend);
        }
        if (options.wholeMessage || count.sourceCut) {
            CloseWithReset(socketHandle);
        } else {
            CloseSocketHandle();
        }
        return SendFailed;
    }
    return SendTaken(socketHandle, options.wholeMessage);
}

// The peer's end, once every byte was acknowledged (AwaitPeerEnd).
int TCPSocket::FinishSentMessage(int& error) {
    return AwaitPeerEnd(socketHandle, options.timeLimit, error);
}

namespace {

// The receive of a stream, `step` moving its bytes: a message too long, a
// failing socket call, a failing target or sink each end it; all but the
// last two are reported, and a message too long or refused by its target or
// sink resets the connection, so that the sender learns it was not taken. A
// time-out closes in order, as the block receive does, unless there is a
// commit to come (below).
//
// With a `commit`, the whole message is committed before the connection may
// end in order, and until then every end of it is a reset: a failure, a
// commit that refuses, and the close that the system makes when the process
// is ended by a signal or crashes. So the sender hears success only once the
// message is where it goes.
int ReceiveStreamSteps(SOCKET& s, long long most, int timeLimit, TransferObserver* observer, const ReceiveStep& step,
                       StreamCount& count, MessageCommit* commit) {
    int error = 0;
    if (most < 0) {
        count.socketError = WSAEINVAL;
        ReportFailure(WSAEINVAL, report_labels::TcpReceive);
        return ReceiveFailed;
    }
    if (commit != nullptr) {
        int ignored = 0;
        ArmReset(s, ignored);
    }
    if (ReceiveStepsUntilPeerEnd(s, most, timeLimit, observer, step, count.moved, error) == SOCKET_ERROR) {
        bool ownSide = count.handleError != 0 || count.sinkRefused;
        if (!ownSide) {
            count.socketError = error;
            ReportFailure(error, report_labels::TcpReceive);
        }
        if (ownSide || error == WSAEMSGSIZE || commit != nullptr) {
            CloseWithReset(s);
        }
        return ReceiveFailed;
    }
    int result = count.moved > 0 ? ReceiveSucceeded : Disconnected;
    return commit != nullptr ? CommitReceived(s, commit, count.commitRefused, result) : result;
}

} // namespace

int TCPSocket::ReceiveInto(NativeHandle target, long long most, StreamCount& count) {
    return ReceiveIntoTarget(target, most, count, nullptr);
}

int TCPSocket::ReceiveInto(NativeHandle target, long long most, StreamCount& count, MessageCommit& commit) {
    return ReceiveIntoTarget(target, most, count, &commit);
}

int TCPSocket::ReceiveEach(Buffer piece, MessageSink& sink, long long most, StreamCount& count) {
    return ReceiveEachPiece(piece, sink, most, count, nullptr);
}

int TCPSocket::ReceiveEach(Buffer piece, MessageSink& sink, long long most, StreamCount& count, MessageCommit& commit) {
    return ReceiveEachPiece(piece, sink, most, count, &commit);
}

int TCPSocket::ReceiveIntoTarget(NativeHandle target, long long most, StreamCount& count, MessageCommit* commit) {
    count = StreamCount{};
    HandleTransfer transfer;
    SOCKET s = socketHandle;
    auto step = [&](long long left, int& error) {
        long long moved = transfer.ReceiveStep(s, target, left, error);
        count.handleError = moved == SOCKET_ERROR ? transfer.HandleError() : 0;
        return moved;
    };
    return KeptStreamResult(
        ReceiveStreamSteps(socketHandle, most, options.timeLimit, options.observer, step, count, commit), count);
}

int TCPSocket::ReceiveEachPiece(Buffer piece, MessageSink& sink, long long most, StreamCount& count,
                                MessageCommit* commit) {
    count = StreamCount{};
    SOCKET s = socketHandle;
    auto step = [&](long long left, int& error) -> long long {
        int length = piece.GetLength();
        if (length <= 0) {
            error = WSAEINVAL;
            return SOCKET_ERROR;
        }
        int got = socket_ops::Receive(s, piece.GetData(), left < length ? static_cast<int>(left) : length, 0, error);
        if (got > 0 && !sink.Take(piece.GetData(), got)) {
            count.sinkRefused = true;
            return SOCKET_ERROR;
        }
        return got;
    };
    return KeptStreamResult(
        ReceiveStreamSteps(socketHandle, most, options.timeLimit, options.observer, step, count, commit), count);
}

int TCPSocket::KeptStreamResult(int result, const StreamCount& count) noexcept {
    if (count.socketError != 0) {
        KeepFailure(count.socketError);
    }
    return result;
}

int TCPSocket::Disconnect() {
    int error = 0;
    if (socket_ops::Shutdown(socketHandle, SD_SEND, error) == SOCKET_ERROR) {
        Fail(error, report_labels::TcpDisconnect);
        CloseSocketHandle();
        return DisconnectFailed;
    }
    return Disconnected;
}

void TCPSocket::SetWholeMessage(bool whole) {
    options.wholeMessage = whole;
}

} // namespace drennic
