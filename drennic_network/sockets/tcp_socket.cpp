#include "drennic_network/sockets/tcp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/socket_steps.h"

#include <cstring>
#include <sstream>

TCPSocket::TCPSocket(int port) : socketHandle(INVALID_SOCKET), port(port) {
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

    // Only IPv4 stream entries: the socket is IPv4, and only the first entry is tried.
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;

    ADDRINFOA* result = nullptr;
    if (getaddrinfo(address, portString.str().c_str(), &hints, &result) != 0) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Connect - GetAddrResult");
        return ConnectFailed;
    }

    if (connect(socketHandle, result->ai_addr, static_cast<int>(result->ai_addrlen)) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("TCPSocket::Connect");
        CloseSocketHandle();
        freeaddrinfo(result);
        return ConnectFailed;
    }
    freeaddrinfo(result);
    return ConnectSucceeded;
}

int TCPSocket::Send(Buffer buffer) {
    int sent = 0;
    return Send(buffer, sent);
}

int TCPSocket::Send(Buffer buffer, int& sent) {
    // A stream send may take only part of the block; go on until it is all sent.
    sent = 0;
    const char* next = buffer.GetData();
    int remaining = buffer.GetLength();
    do {
        int taken = send(socketHandle, next, remaining, 0);
        if (taken == SOCKET_ERROR) {
            NetworkCore::GetInstance()->ReportError("TCPSocket::Send");
            CloseSocketHandle();
            return SendFailed;
        }
        next += taken;
        remaining -= taken;
        sent += taken;
    } while (remaining > 0);
    return SendSucceeded;
}

int TCPSocket::Receive(Buffer buffer) {
    int received = 0;
    return Receive(buffer, received);
}

int TCPSocket::Receive(Buffer buffer, int& received) {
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
