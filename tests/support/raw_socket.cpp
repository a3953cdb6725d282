/*
 * Hands a socket from owner to owner, resetting the old holder to INVALID_SOCKET so that no handle
 * is closed twice.
 */
#include "support/raw_socket.h"

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle = other.Release();
    }
    return *this;
}

SOCKET RawSocket::Release() {
    SOCKET released = handle;
    handle = INVALID_SOCKET;
    return released;
}

void RawSocket::Close() {
    if (handle != INVALID_SOCKET) {
        closesocket(handle);
        handle = INVALID_SOCKET;
    }
}
