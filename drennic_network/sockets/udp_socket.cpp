#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/core/socket_api.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"

#include <cstring>
#include <string>

UDPSocket::UDPSocket(int port) : socketHandle(INVALID_SOCKET), port(port), timeLimit(0), observer(nullptr) {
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
    int result = BindToAllAddresses(socketHandle, port, "UDPSocket::BindSocket");
    if (result == BindSucceeded && observer != nullptr) {
        observer->Waiting(port, true);
    }
    return result;
}

int UDPSocket::Send(const char* address, Buffer buffer) {
    int sent = 0;
    return Send(address, buffer, sent);
}

int UDPSocket::Send(const char* address, Buffer buffer, int& sent) {
    sent = 0;
    // Dotted IPv4 text only; anything else becomes INADDR_NONE, the broadcast
    // address, which this socket may not send to.
    sockaddr_in other = MakeIPv4Address(inet_addr(address), port);
    if (sendto(socketHandle, buffer.GetData(), buffer.GetLength(), 0, reinterpret_cast<const sockaddr*>(&other),
               static_cast<int>(sizeof(other))) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError("UDPSocket::Send");
        return SendFailed;
    }
    sent = buffer.GetLength();
    return SendSucceeded;
}

int UDPSocket::Receive(Buffer buffer) {
    int received = 0;
    return Receive(buffer, received);
}

int UDPSocket::Receive(Buffer buffer, int& received) {
    received = 0;
    // A negative length fails as the receive call itself would (Winsock
    // refuses it), before the zero fill could write anywhere.
    if (buffer.GetLength() < 0) {
        return ReceiveFailed;
    }
    // A datagram shorter than the buffer is always followed by zero bytes.
    std::memset(buffer.GetData(), 0, static_cast<std::size_t>(buffer.GetLength()));
    sockaddr_in other;
    int otherLen = sizeof(other);
    if (WaitWithinTimeLimit(socketHandle, SocketWait::Readable, timeLimit) == SOCKET_ERROR) {
        return ReceiveFailed;
    }
    int result = recvfrom(socketHandle, buffer.GetData(), buffer.GetLength(), 0, reinterpret_cast<sockaddr*>(&other),
                          &otherLen);
    if (result == SOCKET_ERROR) {
        // A datagram cut short still filled the buffer with its first bytes.
        if (WSAGetLastError() == WSAEMSGSIZE) {
            received = buffer.GetLength();
        }
        return ReceiveFailed;
    }
    received = result;
    if (observer != nullptr) {
        observer->HeardFrom(DottedText(other).c_str(), PortOf(other), true);
    }
    return ReceiveSucceeded;
}

bool UDPSocket::ResolveAddress(const char* name, char* address, int length) {
    SocketAddress resolved;
    if (!ResolveFirstAddress(name, nullptr, SOCK_DGRAM, IPPROTO_UDP, "UDPSocket::ResolveAddress", resolved)) {
        return false;
    }
    // The resolver gives IPv4 entries only, so the first is an IPv4 address.
    sockaddr_in found;
    std::memcpy(&found, &resolved.storage, sizeof(found));
    std::string text = DottedText(found);
    if (length < 0 || text.size() >= static_cast<std::size_t>(length)) {
        return false;
    }
    std::memcpy(address, text.c_str(), text.size() + 1);
    return true;
}

void UDPSocket::SetTimeLimit(int milliseconds) {
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}

void UDPSocket::SetObserver(TransferObserver* transferObserver) {
    observer = transferObserver;
}
