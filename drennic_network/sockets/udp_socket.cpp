#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/ipv4_address.h"
#include "drennic_network/sockets/socket_steps.h"

#include <cstring>

UDPSocket::UDPSocket(int port) : socketHandle(INVALID_SOCKET), port(port) {
    CreateSocket();
}

UDPSocket::~UDPSocket() {
    CloseSocketOnce(socketHandle);
}

bool UDPSocket::CreateSocket() {
    socketHandle = CreateReportedSocket(SOCK_DGRAM, IPPROTO_UDP, "UDPSocket::CreateSocket");
    return socketHandle != INVALID_SOCKET;
}

int UDPSocket::BindSocket() {
    return BindToAllAddresses(socketHandle, port, "UDPSocket::BindSocket");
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
    // A negative length fails as the receive call itself would (Winsock
    // refuses it), before the zero fill could write anywhere.
    if (buffer.GetLength() < 0) {
        return ReceiveFailed;
    }
    // A datagram shorter than the buffer is always followed by zero bytes.
    std::memset(buffer.GetData(), 0, static_cast<std::size_t>(buffer.GetLength()));
    sockaddr_in other;
    int otherLen = sizeof(other);
    if (recvfrom(socketHandle, buffer.GetData(), buffer.GetLength(), 0, reinterpret_cast<sockaddr*>(&other),
                 &otherLen) == SOCKET_ERROR) {
        return ReceiveFailed;
    }
    return ReceiveSucceeded;
}
