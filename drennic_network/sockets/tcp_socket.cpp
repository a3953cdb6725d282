#include "drennic_network/sockets/tcp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"

#include <cstring>
#include <sstream>

namespace {

// connect, made non-blocking for as long as it may take when there is a time
// limit: 0, or SOCKET_ERROR with the failing call's error as the last error.
// A socket whose connect failed is left as it is, to be closed.
int ConnectWithin(SOCKET s, const sockaddr* address, int addressLength, int timeLimit) {
    if (StartCallsUnderTimeLimit(s, timeLimit) == SOCKET_ERROR) {
        return SOCKET_ERROR;
    }
    if (connect(s, address, addressLength) == SOCKET_ERROR
        && !ReadyAfterWouldBlock(s, SocketWait::Connected, timeLimit)) {
        return SOCKET_ERROR;
    }
    return EndCallsUnderTimeLimit(s, timeLimit);
}

// The whole block, never waiting longer than the time limit for room to send
// more: true, or false with the failing call's error as the last error.
// `sent` counts the bytes that the system took.
bool SendAllWithin(SOCKET s, const char* next, int remaining, int timeLimit, TransferObserver* observer, int& sent) {
    sent = 0;
    if (StartCallsUnderTimeLimit(s, timeLimit) == SOCKET_ERROR) {
        return false;
    }
    const long long total = remaining;
    // An observed send goes in pieces, so that there is progress to tell.
    const int piece = observer != nullptr ? 256 * 1024 : remaining;
    // A stream send may take only part of the block; go on until it is all sent.
    do {
        int taken = send(s, next, remaining < piece ? remaining : piece, 0);
        if (taken == SOCKET_ERROR) {
            if (ReadyAfterWouldBlock(s, SocketWait::Writable, timeLimit)) {
                continue;
            }
            return false;
        }
        next += taken;
        remaining -= taken;
        sent += taken;
        if (observer != nullptr) {
            observer->Moved(sent, total);
        }
    } while (remaining > 0);
    return EndCallsUnderTimeLimit(s, timeLimit) == 0;
}

} // namespace

TCPSocket::TCPSocket(int port) : socketHandle(INVALID_SOCKET), port(port), timeLimit(0), observer(nullptr) {
    // A failure has been reported; every later operation fails on the handle.
    CreateSocket();
}

TCPSocket::~TCPSocket() {
    CloseSocketHandle();
}

void TCPSocket::CloseSocketHandle() {
    CloseSocketOnce(socketHandle);
}

bool TCPSocket::CreateSocket() {
    socketHandle = CreateReportedSocket(SOCK_STREAM, IPPROTO_TCP, "TCPSocket::CreateSocket");
    return socketHandle != INVALID_SOCKET;
}

int TCPSocket::BindSocket() {
    return BindToAllAddresses(socketHandle, port, "TCPSocket::BindSocket");
}

int TCPSocket::Connect(const char* address, int port) {
    std::ostringstream portString;
    portString << port;
    SocketAddress server;
    if (!ResolveFirstAddress(address, portString.str().c_str(), SOCK_STREAM, IPPROTO_TCP,
                             "TCPSocket::Connect - GetAddrResult", server)) {
        return ConnectFailed;
    }
    // The resolver gives IPv4 entries only, so the first is an IPv4 address.
    sockaddr_in found;
    std::memcpy(&found, &server.storage, sizeof(found));
    if (observer != nullptr) {
        observer->Resolved(address, DottedText(found).c_str());
    }
    if (ConnectWithin(socketHandle, server.Get(), server.length, timeLimit) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Connect");
        CloseSocketHandle();
        return ConnectFailed;
    }
    if (observer != nullptr) {
        observer->Connected(DottedText(found).c_str(), PortOf(found));
    }
    return ConnectSucceeded;
}

int TCPSocket::Send(Buffer buffer) {
    int sent = 0;
    return Send(buffer, sent);
}

int TCPSocket::Send(Buffer buffer, int& sent) {
    if (!SendAllWithin(socketHandle, buffer.GetData(), buffer.GetLength(), timeLimit, observer, sent)) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Send");
        CloseSocketHandle();
        return SendFailed;
    }
    return SendSucceeded;
}

int TCPSocket::Receive(Buffer buffer) {
    int received = 0;
    return Receive(buffer, received);
}

int TCPSocket::Receive(Buffer buffer, int& received) {
    received = 0;
    if (WaitWithinTimeLimit(socketHandle, SocketWait::Readable, timeLimit) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Receive");
        return ReceiveFailed;
    }
    int result = recv(socketHandle, buffer.GetData(), buffer.GetLength(), 0);
    received = result > 0 ? result : 0;
    if (result > 0) {
        return ReceiveSucceeded;
    }
    if (result == 0) {
        return Disconnected;
    }
    NetworkCore::GetInstance()->ReportError("TCPSocket::Receive");
    return ReceiveFailed;
}

int TCPSocket::Disconnect() {
    if (shutdown(socketHandle, SD_SEND) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Disconnect");
        CloseSocketHandle();
        return DisconnectFailed;
    }
    return Disconnected;
}

void TCPSocket::SetTimeLimit(int milliseconds) {
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void TCPSocket::SetObserver(TransferObserver* transferObserver) {
    observer = transferObserver;
}
