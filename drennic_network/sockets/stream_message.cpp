#include "drennic_network/sockets/stream_message.h"

#include "drennic_network/sockets/socket_steps.h"

namespace drennic {

int ReceiveUntilPeerEnd(SOCKET s, char* data, int length, int timeLimit, TransferObserver* observer, int& received,
                        int& error) {
    received = 0;
    if (length < 0) {
        // Refused by the receive call itself, as in a single receive.
        return socket_ops::Receive(s, data, length, 0, error) == SOCKET_ERROR ? SOCKET_ERROR : 0;
    }
    for (;;) {
        if (WaitWithinTimeLimit(s, SocketWait::Readable, timeLimit, error) == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        if (received == length) {
            // The buffer is full: the message fits only if its end comes next.
            char next = 0;
            int more = socket_ops::Receive(s, &next, 1, 0, error);
            if (more > 0) {
                error = WSAEMSGSIZE;
                return SOCKET_ERROR;
            }
            return more;
        }
        int taken = socket_ops::Receive(s, data + received, length - received, 0, error);
        if (taken == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        if (taken == 0) {
            return 0;
        }
        received += taken;
        if (observer != nullptr) {
            observer->Moved(received, -1);
        }
    }
}

int AwaitPeerEnd(SOCKET s, int timeLimit, int& error) {
    // A peer that has reset the connection already makes the shutdown fail
    // as not connected; the receive below then says why (the reset).
    int shutdownError = 0;
    socket_ops::Shutdown(s, SD_SEND, shutdownError);
    char dropped[4096];
    for (;;) {
        if (WaitWithinTimeLimit(s, SocketWait::Readable, timeLimit, error) == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        int taken = socket_ops::Receive(s, dropped, static_cast<int>(sizeof(dropped)), 0, error);
        if (taken == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        if (taken == 0) {
            // The peer's end came, but ours could not be sent.
            if (shutdownError != 0) {
                error = shutdownError;
                return SOCKET_ERROR;
            }
            return 0;
        }
    }
}

void CloseWithReset(SOCKET& handle) {
    if (handle == INVALID_SOCKET) {
        return;
    }
    // A linger of zero seconds makes the close a reset.
    linger immediately{};
    immediately.l_onoff = 1;
    immediately.l_linger = 0;
    int error = 0;
    socket_ops::SetOption(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&immediately),
                          static_cast<int>(sizeof(immediately)), error);
    CloseSocketOnce(handle);
}

} // namespace drennic
