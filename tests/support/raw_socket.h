#pragma once

#include "support/winsock_api.h"

// Owns one socket handle that a test made straight on the socket interface,
// and closes it once.
class RawSocket {
public:
    RawSocket() : handle(INVALID_SOCKET) {}
    explicit RawSocket(SOCKET handle) : handle(handle) {}
    RawSocket(RawSocket&& other) noexcept : handle(other.Release()) {}
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket() { Close(); }

    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    SOCKET Get() const { return handle; }
    bool IsValid() const { return handle != INVALID_SOCKET; }
    SOCKET Release();
    void Close();

private:
    SOCKET handle;
};
