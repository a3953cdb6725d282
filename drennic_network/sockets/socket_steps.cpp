#include "drennic_network/sockets/socket_steps.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/socket_address.h"

#include <cstring>
#include <limits>

namespace drennic {

namespace {

int Bound(SOCKET handle, const sockaddr* address, int length, const char* label, int& error) {
    if (socket_ops::Bind(handle, address, length, error) == SOCKET_ERROR) {
        ReportFailure(error, label);
        return BindFailed;
    }
    return BindSucceeded;
}

// Whether an IPv6 socket takes IPv6 peers only. Set either way, as the
// systems' defaults differ (Linux: off, Windows: on).
bool SetIPv6Only(SOCKET handle, bool only, int& error) {
    int value = only ? 1 : 0;
    return socket_ops::SetOption(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&value),
                                 static_cast<int>(sizeof(value)), error)
           == 0;
}

} // namespace

SOCKET CreateReportedSocket(int addressFamily, int type, int protocol, const char* label, int& error) {
    SOCKET handle = socket_ops::Socket(addressFamily, type, protocol, error);
    if (handle == INVALID_SOCKET) {
        ReportFailure(error, label);
    }
    return handle;
}

SOCKET CreateSocketOfFamily(AddressFamily family, int type, int protocol, const char* label, int& handleFamily,
                            int& error) {
    handleFamily = AF_INET;
    if (family == AddressFamily::IPv4) {
        return CreateReportedSocket(AF_INET, type, protocol, label, error);
    }
    SOCKET handle = socket_ops::Socket(AF_INET6, type, protocol, error);
    if (handle == INVALID_SOCKET) {
        // A system without IPv6 still serves "either" over IPv4.
        if (family == AddressFamily::Either && error == WSAEAFNOSUPPORT) {
            return CreateReportedSocket(AF_INET, type, protocol, label, error);
        }
        ReportFailure(error, label);
        return INVALID_SOCKET;
    }
    if (!SetIPv6Only(handle, family == AddressFamily::IPv6, error)) {
        ReportFailure(error, label);
        CloseSocketOnce(handle);
        return INVALID_SOCKET;
    }
    handleFamily = AF_INET6;
    return handle;
}

int BindToAllAddresses(SOCKET handle, int handleFamily, int port, const char* label, int& error) {
    if (handleFamily != AF_INET6) {
        sockaddr_in server = MakeIPv4Address(htonl(INADDR_ANY), port);
        return Bound(handle, reinterpret_cast<const sockaddr*>(&server), static_cast<int>(sizeof(server)), label,
                     error);
    }
    sockaddr_in6 server;
    std::memset(&server, 0, sizeof(server));
    server.sin6_family = AF_INET6;
    server.sin6_port = htons(static_cast<unsigned short>(port & 0xffff));
    server.sin6_addr = in6addr_any;
    return Bound(handle, reinterpret_cast<const sockaddr*>(&server), static_cast<int>(sizeof(server)), label, error);
}

void CloseSocketOnce(SOCKET& handle) {
    if (handle != INVALID_SOCKET) {
        int error = 0;
        socket_ops::Close(handle, error);
        // Cleared even if the close failed, so a later call cannot close a number the system may
        // have given to another socket.
        handle = INVALID_SOCKET;
    }
}

bool RefusesSendLength(int length, int& error) {
    if (length >= 0) {
        return false;
    }
    error = WSAEINVAL;
    return true;
}

bool RefusesViewLength(std::size_t length, int& error) {
    if (length <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    error = WSAEINVAL;
    return true;
}

int WaitWithinTimeLimit(SOCKET handle, SocketWait wait, int timeLimit, int& error) {
    return timeLimit == 0 ? 0 : socket_ops::Wait(handle, wait, timeLimit, error);
}

int StartCallsUnderTimeLimit(SOCKET handle, int timeLimit, int& error) {
    return timeLimit == 0 ? 0 : socket_ops::SetBlocking(handle, false, error);
}

int EndCallsUnderTimeLimit(SOCKET handle, int timeLimit, int& error) {
    // A failure here lands in `error`, so an earlier call's number that is still needed must be
    // kept in another variable.
    return timeLimit == 0 ? 0 : socket_ops::SetBlocking(handle, true, error);
}

bool ReadyAfterWouldBlock(SOCKET handle, SocketWait wait, int timeLimit, int& error) {
    // The order matters: `error` is tested before the wait can overwrite it. WSAECONNRESET gives
    // false at once and stays in `error`; WSAEWOULDBLOCK leads to the wait, which leaves
    // WSAETIMEDOUT if the limit runs out.
    return timeLimit != 0 && error == WSAEWOULDBLOCK && socket_ops::Wait(handle, wait, timeLimit, error) == 0;
}

} // namespace drennic
