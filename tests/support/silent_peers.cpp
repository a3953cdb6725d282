#include "support/silent_peers.h"

#include <cstring>

namespace {

RawSocket BoundToLoopback(int& port) {
    RawSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!listener.IsValid()
        || bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))) != 0) {
        port = -1;
        return RawSocket();
    }
    port = LocalPort(listener.Get());
    return listener;
}

} // namespace

RawSocket ListenWithFullQueue(int& port, RawSocket& queued) {
    RawSocket listener = BoundToLoopback(port);
    // A backlog of 0 still queues one connection; the next is not answered.
    if (!listener.IsValid() || listen(listener.Get(), 0) != 0) {
        port = -1;
        return RawSocket();
    }
    queued = ConnectWithRetry(port, std::chrono::seconds(5));
    if (!queued.IsValid()) {
        port = -1;
        return RawSocket();
    }
    return listener;
}

RawSocket ListenWithSmallReceiveBuffer(int& port) {
    RawSocket listener = BoundToLoopback(port);
    int size = 4096;
    if (!listener.IsValid()
        || setsockopt(listener.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
                      static_cast<int>(sizeof(size)))
               != 0
        || listen(listener.Get(), 16) != 0) {
        port = -1;
        return RawSocket();
    }
    return listener;
}
