#pragma once

#include "drennic_network/core/socket_ops.h"
#include "drennic_network/sockets/transfer_observer.h"

namespace drennic {

// The steps of a whole message over a stream socket, where the end of the
// message is the end of the sender's stream. Each returns 0, or SOCKET_ERROR
// with the failing call's number in `error`; the caller reports it with its
// own label. `timeLimit` bounds each wait for the network (milliseconds; 0
// for none).

// Reads into `data` until the peer ends its sending side or `length` bytes
// have come, and then once more, to see that the end follows. `received`
// counts the bytes read, and `observer` (when not null) hears of them as they
// come. A message longer than `length` fails with WSAEMSGSIZE, `data`
// holding its first `length` bytes.
int ReceiveUntilPeerEnd(SOCKET s, char* data, int length, int timeLimit, TransferObserver* observer, int& received,
                        int& error);

// Ends the sending side and waits for the peer's end, reading and dropping
// whatever the peer sends meanwhile: 0 when the peer closed in order (it read
// every byte), SOCKET_ERROR when it reset the connection.
int AwaitPeerEnd(SOCKET s, int timeLimit, int& error);

// Closes `handle` so that the peer sees a reset, not an orderly end, and
// leaves INVALID_SOCKET in it.
void CloseWithReset(SOCKET& handle);

} // namespace drennic
