// Waiting with a time limit over Winsock's select. A non-blocking connect that
// fails never shows as writable: it shows in the exception set, and the
// reason is the socket's SO_ERROR.

#include "drennic_network/core/socket_api.h"

int WaitForSocket(SOCKET s, SocketWait wait, int milliseconds) {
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
    int count = select(0, wait == SocketWait::Readable ? &ready : nullptr, wait != SocketWait::Readable ? &ready : nullptr,
                       connecting ? &failed : nullptr, &limit);
    if (count == SOCKET_ERROR) {
        return SOCKET_ERROR;
    }
    if (count == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return SOCKET_ERROR;
    }
    if (connecting && FD_ISSET(s, &failed)) {
        int error = 0;
        int length = sizeof(error);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        // The set says the connect failed, whatever the option says.
        WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
        return SOCKET_ERROR;
    }
    return 0;
}

int SetSocketBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    // Winsock's FIONBIO is an unsigned request code that ioctlsocket takes as a long.
    return ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) == 0 ? 0 : SOCKET_ERROR;
}
