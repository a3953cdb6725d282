/*
 * Sets up listeners on which a peer's connect or send stalls; any failed step closes the listener
 * and leaves -1 in `port`.
 */
#include "support/silent_peers.h"

RawSocket ListenWithFullQueue(int& port, RawSocket& queued) {
    RawSocket listener = BindOnLoopback(SOCK_STREAM, port);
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
    RawSocket listener = BindOnLoopback(SOCK_STREAM, port);
    int size = 4096;
    // The buffer size is set before listen, so that it already applies to the first connection,
    // whose receive window is agreed during the handshake.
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
