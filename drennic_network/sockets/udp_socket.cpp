#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/ipv4_address.h"

#include <cstring>

UDPSocket::UDPSocket(int port) : socketHandle(INVALID_SOCKET), port(port), timeLimit(0) {
    CreateSocket();
}

UDPSocket::~UDPSocket() {
    if (socketHandle != INVALID_SOCKET) {
        closesocket(socketHandle);
    }
}

bool UDPSocket::CreateSocket() {
    socketHandle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socketHandle == INVALID_SOCKET) {
        NetworkCore::GetInstance()->ReportError("UDPSocket::CreateSocket");
        return false;
    }
    return true;
}

int UDPSocket::BindSocket() {
    sockaddr_in server = MakeIPv4Address(htonl(INADDR_ANY), port);
    if (bind(socketHandle, reinterpret_cast<const sockaddr*>(&server), static_cast<int>(sizeof(server))) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("UDPSocket::BindSocket");
        return BindFailed;
    }
    return BindSucceeded;
}

int UDPSocket::Send(const char* address, Buffer buffer) {
    // Dotted IPv4 text only; anything else becomes INADDR_NONE, the broadcast
    // address, which this socket may not send to.
    sockaddr_in other = MakeIPv4Address(inet_addr(address), port);
    if (sendto(socketHandle, buffer.GetData(), buffer.GetLength(), 0, reinterpret_cast<const sockaddr*>(&other),
               static_cast<int>(sizeof(other))) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("UDPSocket::Send");
        return SendFailed;
    }
    return SendSucceeded;
}

int UDPSocket::Receive(Buffer buffer) {
    // The caller guarantees the length; a datagram shorter than the buffer is
    // then always followed by zero bytes.
    std::memset(buffer.GetData(), 0, static_cast<std::size_t>(buffer.GetLength()));
    sockaddr_in other;
    int otherLen = sizeof(other);
    if (timeLimit != 0 && WaitForSocket(socketHandle, SocketWait::Readable, timeLimit) == SOCKET_ERROR) {
        return ReceiveFailed;
    }
    if (recvfrom(socketHandle, buffer.GetData(), buffer.GetLength(), 0, reinterpret_cast<sockaddr*>(&other),
                 &otherLen) == SOCKET_ERROR) {
        return ReceiveFailed;
    }
    return ReceiveSucceeded;
}

void UDPSocket::SetTimeLimit(int milliseconds) {
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}
