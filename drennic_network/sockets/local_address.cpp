#include "drennic_network/sockets/local_address.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/sockets/socket_address.h"
#include "drennic_network/sockets/socket_steps.h"

#include <cstring>
#include <vector>

namespace drennic {

static_assert(sizeof(sockaddr_in6) <= 28 && sizeof(sockaddr_in) <= 28, "LocalAddress holds any IP socket address");

bool LocalAddress::Set(const char* name, AddressFamily family, const char* label) {
    int error = 0;
    return Set(name, family, label, error);
}

bool LocalAddress::Set(const char* name, AddressFamily family, const char* label, int& error) {
    length = 0;
    // Every entry of either family, so that one of the other family alone is
    // told apart from a name that does not resolve.
    std::vector<SocketAddress> found;
    if (!ResolveAllAddresses(name, nullptr, SOCK_STREAM, IPPROTO_TCP, AddressFamily::Either, label, found, error)) {
        return false;
    }
    for (const SocketAddress& address : found) {
        bool fits = family == AddressFamily::Either || (family == AddressFamily::IPv4 && address.Family() == AF_INET)
                    || (family == AddressFamily::IPv6 && address.Family() == AF_INET6);
        if (fits && address.length > 0 && address.length <= static_cast<int>(sizeof(bytes))) {
            std::memcpy(bytes, &address.storage, static_cast<std::size_t>(address.length));
            length = address.length;
            return true;
        }
    }
    error = WSAEAFNOSUPPORT;
    ReportFailure(error, label);
    return false;
}

int LocalAddress::SystemFamily() const {
    sockaddr_storage address;
    std::memset(&address, 0, sizeof(address));
    // Copying gives properly aligned storage, through which the family can be read for either
    // address type.
    std::memcpy(&address, bytes, static_cast<std::size_t>(length));
    return address.ss_family;
}

AddressFamily LocalAddress::Family() const {
    return SystemFamily() == AF_INET6 ? AddressFamily::IPv6 : AddressFamily::IPv4;
}

int LocalAddress::Bind(SOCKET handle, int port, const char* label) const {
    int error = 0;
    return Bind(handle, port, label, error);
}

int LocalAddress::Bind(SOCKET handle, int port, const char* label, int& error) const {
    sockaddr_storage address;
    std::memset(&address, 0, sizeof(address));
    std::memcpy(&address, bytes, static_cast<std::size_t>(length));
    unsigned short networkPort = htons(static_cast<unsigned short>(port & 0xffff));
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = networkPort;
    } else {
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = networkPort;
    }
    if (socket_ops::Bind(handle, reinterpret_cast<const sockaddr*>(&address), length, error) == SOCKET_ERROR) {
        ReportFailure(error, label);
        return BindFailed;
    }
    return BindSucceeded;
}

} // namespace drennic
