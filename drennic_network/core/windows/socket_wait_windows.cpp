// Waiting with a time limit over Winsock's select. A non-blocking connect that
// fails never shows as writable: it shows in the exception set, and the
// reason is the socket's SO_ERROR.

#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_failure.h"

namespace drennic {
namespace socket_ops {

int Wait(SOCKET s, SocketWait wait, int milliseconds, int& error) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval limit;
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;

    bool connecting = wait == SocketWait::Connected;
    int count = ::select(0, wait == SocketWait::Readable ? &ready : nullptr,
                         wait != SocketWait::Readable ? &ready : nullptr, connecting ? &failed : nullptr, &limit);
    if (count == SOCKET_ERROR) {
        return Fail(::WSAGetLastError(), error);
    }
    if (count == 0) {
        return Fail(WSAETIMEDOUT, error);
    }
    if (connecting && FD_ISSET(s, &failed)) {
        int connectError = 0;
        int length = sizeof(connectError);
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&connectError), &length) == SOCKET_ERROR) {
            return Fail(::WSAGetLastError(), error);
        }
        // The set says the connect failed, whatever the option says.
        return Fail(connectError != 0 ? connectError : WSAECONNREFUSED, error);
    }
    error = 0;
    return 0;
}

int SetBlocking(SOCKET s, bool blocking, int& error) {
    u_long nonBlocking = blocking ? 0 : 1;
    // Winsock's FIONBIO is an unsigned request code that ioctlsocket takes as a long.
    if (::ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
        return Fail(::WSAGetLastError(), error);
    }
    error = 0;
    return 0;
}

} // namespace socket_ops
} // namespace drennic
