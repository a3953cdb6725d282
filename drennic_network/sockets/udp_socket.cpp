#include "drennic_network/sockets/udp_socket.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"
#include "drennic_network/sockets/report_labels.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace drennic {

namespace {

// The resolved text into `address` of `length` bytes, if it fits with its zero.
bool CopyText(const std::string& text, char* address, int length) {
    if (length < 0 || text.size() >= static_cast<std::size_t>(length)) {
        return false;
    }
    std::memcpy(address, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

UDPSocket::UDPSocket(int port) : UDPSocket(port, AddressFamily::IPv4) {}

UDPSocket::UDPSocket(int localPort, AddressFamily addressFamily) : SocketOwner(localPort, addressFamily) {
    CreateSocket();
}

bool UDPSocket::CreateSocket() {
    int error = 0;
    socketHandle = CreateSocketOfFamily(options.family, SOCK_DGRAM, IPPROTO_UDP, report_labels::UdpCreateSocket,
                                        handleFamily, error);
    if (socketHandle == INVALID_SOCKET) {
        KeepFailure(error);
        return false;
    }
    return true;
}

int UDPSocket::BindSocket() {
    int error = 0;
    int result = localAddress.IsSet()
                     ? localAddress.Bind(socketHandle, port, report_labels::UdpBindSocket, error)
                     : BindToAllAddresses(socketHandle, handleFamily, port, report_labels::UdpBindSocket, error);
    if (result != BindSucceeded) {
        KeepFailure(error);
    } else if (options.observer != nullptr) {
        options.observer->Waiting(port, true);
    }
    return result;
}

bool UDPSocket::SetLocalAddress(const char* address) {
    int error = 0;
    if (!localAddress.Set(address, options.family, report_labels::UdpSetLocalAddress, error)) {
        KeepFailure(error);
        return false;
    }
    options.family = localAddress.Family();
    options.localAddress = address;
    if (handleFamily != localAddress.SystemFamily()) {
        CloseSocketOnce(socketHandle);
        return CreateSocket();
    }
    return socketHandle != INVALID_SOCKET;
}

bool UDPSocket::SetOptions(const TransferOptions& given) {
    SetTimeLimit(given.timeLimit);
    SetObserver(given.observer);
    return given.localAddress.empty() || SetLocalAddress(given.localAddress.c_str());
}

int UDPSocket::Send(const char* address, Buffer buffer) {
    int sent = 0;
    return Send(address, buffer, sent);
}

int UDPSocket::Send(const char* address, Buffer buffer, int& sent) {
    return Send(address, buffer.GetData(), buffer.GetLength(), sent);
}

int UDPSocket::Send(const char* address, const char* data, int length) {
    int sent = 0;
    return Send(address, data, length, sent);
}

int UDPSocket::Send(const char* address, const char* data, int length, int& sent) {
    sent = 0;
    int error = 0;
    if (RefusesSendLength(length, error)) {
        Fail(error, report_labels::UdpSend);
        return SendFailed;
    }
    // The datagram leaves from the local address, if one is set.
    if (localAddress.IsSet()
        && localAddress.Bind(socketHandle, 0, report_labels::UdpBindSocket, error) != BindSucceeded) {
        KeepFailure(error);
        return SendFailed;
    }
    if (options.family != AddressFamily::IPv4) {
        return SendToFirst(address, data, length, sent);
    }
    // Dotted IPv4 text only; anything else becomes INADDR_NONE, the broadcast
    // address, which this socket may not send to.
    sockaddr_in other = MakeIPv4Address(inet_addr(address), port);
    if (socket_ops::SendTo(socketHandle, data, length, 0, reinterpret_cast<const sockaddr*>(&other),
                           static_cast<int>(sizeof(other)), error)
        == SOCKET_ERROR) {
        Fail(error, report_labels::UdpSend);
        return SendFailed;
    }
    sent = length;
    return SendSucceeded;
}

int UDPSocket::Send(const char* address, std::string_view data) {
    std::size_t sent = 0;
    return Send(address, data, sent);
}

int UDPSocket::Send(const char* address, std::string_view data, std::size_t& sent) {
    return Send(address, reinterpret_cast<const std::byte*>(data.data()), data.size(), sent);
}

int UDPSocket::Send(const char* address, const std::byte* data, std::size_t length) {
    std::size_t sent = 0;
    return Send(address, data, length, sent);
}

int UDPSocket::Send(const char* address, const std::byte* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    int error = 0;
    if (RefusesViewLength(length, error)) {
        Fail(error, report_labels::UdpSend);
        return SendFailed;
    }
    int taken = 0;
    int result = Send(address, reinterpret_cast<const char*>(data), static_cast<int>(length), taken);
    sent = static_cast<std::size_t>(taken);
    return result;
}

int UDPSocket::SendToFirst(const char* address, const char* data, int length, int& sent) {
    std::ostringstream portString;
    portString << (port & 0xffff);
    std::vector<SocketAddress> others;
    int error = 0;
    if (!ResolveAllAddresses(address, portString.str().c_str(), SOCK_DGRAM, IPPROTO_UDP, options.family,
                             report_labels::UdpSend, others, error)) {
        KeepFailure(error);
        return SendFailed;
    }
    const SocketAddress& other = others.front();
    if (handleFamily != other.Family()) {
        CloseSocketHandle();
        handleFamily = other.Family();
        socketHandle = CreateReportedSocket(handleFamily, SOCK_DGRAM, IPPROTO_UDP, report_labels::UdpCreateSocket,
                                            error);
        if (socketHandle == INVALID_SOCKET) {
            KeepFailure(error);
        }
    }
    if (socket_ops::SendTo(socketHandle, data, length, 0, other.Get(), other.length, error) == SOCKET_ERROR) {
        Fail(error, report_labels::UdpSend);
        return SendFailed;
    }
    sent = length;
    return SendSucceeded;
}

int UDPSocket::Receive(Buffer buffer) {
    int received = 0;
    return Receive(buffer, received);
}

int UDPSocket::Receive(Buffer buffer, int& received) {
    received = 0;
    // A negative length, or no memory behind a positive one, fails as the
    // receive call itself would (Winsock refuses both), before the zero fill
    // could write anywhere.
    if (buffer.GetLength() < 0 || (buffer.GetData() == nullptr && buffer.GetLength() > 0)) {
        KeepFailure(WSAEFAULT);
        return ReceiveFailed;
    }
    // A datagram shorter than the buffer is always followed by zero bytes.
    if (buffer.GetLength() > 0) {
        std::memset(buffer.GetData(), 0, static_cast<std::size_t>(buffer.GetLength()));
    }
    // Room for a sender of either family: Winsock fails a receive whose
    // address buffer is too small for the sender's address.
    sockaddr_storage other;
    int otherLen = sizeof(other);
    int error = 0;
    if (WaitWithinTimeLimit(socketHandle, SocketWait::Readable, options.timeLimit, error) == SOCKET_ERROR) {
        KeepFailure(error);
        return ReceiveFailed;
    }
    int result = socket_ops::ReceiveFrom(socketHandle, buffer.GetData(), buffer.GetLength(), 0,
                                         reinterpret_cast<sockaddr*>(&other), &otherLen, error);
    if (result == SOCKET_ERROR) {
        // A datagram cut short still filled the buffer with its first bytes.
        if (error == WSAEMSGSIZE) {
            received = buffer.GetLength();
        }
        KeepFailure(error);
        return ReceiveFailed;
    }
    received = result;
    if (options.observer != nullptr) {
        SocketAddress sender;
        std::memset(&sender, 0, sizeof(sender));
        std::memcpy(&sender.storage, &other, sizeof(other));
        sender.length = otherLen;
        options.observer->HeardFrom(AddressText(sender).c_str(), AddressPort(sender), true);
    }
    return ReceiveSucceeded;
}

int UDPSocket::Receive(std::byte* buffer, std::size_t length) {
    std::size_t received = 0;
    return Receive(buffer, length, received);
}

int UDPSocket::Receive(std::byte* buffer, std::size_t length, std::size_t& received) {
    received = 0;
    int error = 0;
    // Refused as the receive refuses a negative length: without a report.
    if (RefusesViewLength(length, error)) {
        KeepFailure(error);
        return ReceiveFailed;
    }
    int got = 0;
    int result = Receive(Buffer(reinterpret_cast<char*>(buffer), static_cast<int>(length)), got);
    received = static_cast<std::size_t>(got);
    return result;
}

bool UDPSocket::ResolveAddress(const char* name, char* address, int length) {
    SocketAddress resolved;
    int error = 0;
    if (!ResolveFirstAddress(name, nullptr, SOCK_DGRAM, IPPROTO_UDP, report_labels::UdpResolveAddress, resolved,
                             error)) {
        return false;
    }
    // The resolver gives IPv4 entries only, so the first is an IPv4 address.
    return CopyText(AddressText(resolved), address, length);
}

bool UDPSocket::ResolveAddress(const char* name, char* address, int length, AddressFamily family) {
    if (family == AddressFamily::IPv4) {
        return ResolveAddress(name, address, length);
    }
    std::vector<SocketAddress> resolved;
    int error = 0;
    if (!ResolveAllAddresses(name, nullptr, SOCK_DGRAM, IPPROTO_UDP, family, report_labels::UdpResolveAddress, resolved,
                             error)) {
        return false;
    }
    return CopyText(AddressText(resolved.front()), address, length);
}

} // namespace drennic
