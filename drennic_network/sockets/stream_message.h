#pragma once

#include "drennic_network/core/socket_ops.h"
#include "drennic_network/sockets/transfer_observer.h"

#include <functional>

namespace drennic {

// The steps of a whole message over a stream socket, where the end of the
// message is the end of the sender's stream. Each returns 0, or SOCKET_ERROR
// with the failing call's number in `error`; the caller reports it with its
// own label. `timeLimit` bounds each wait for the network (milliseconds; 0
// for none): a receive fails once nothing has arrived for the whole limit,
// and the wait for the peer's end once the peer has neither ended nor
// acknowledged more of what was sent for the whole limit.

// Reads into `data` until the peer ends its sending side or `length` bytes
// have come, and then once more, to see that the end follows. `received`
// counts the bytes read, and `observer` (when not null) hears of them as they
// come. A message longer than `length` fails with WSAEMSGSIZE, `data`
// holding its first `length` bytes.
int ReceiveUntilPeerEnd(SOCKET s, char* data, int length, int timeLimit, TransferObserver* observer, int& received,
                        int& error);

// One step of a streamed receive: moves at most `most` bytes (above 0) of
// the socket's to where they go, and returns how many; 0 at the peer's end;
// SOCKET_ERROR when it failed, with the socket call's number in `error` (0
// when the failure was not the socket's).
using ReceiveStep = std::function<long long(long long most, int& error)>;

// ReceiveUntilPeerEnd for a message of any length that goes on as it comes
// rather than into one block: `step` moves the bytes, at most `most` in all.
int ReceiveStepsUntilPeerEnd(SOCKET s, long long most, int timeLimit, TransferObserver* observer,
                             const ReceiveStep& step, long long& received, int& error);

// Ends the sending side and waits for the peer's end, reading and dropping
// whatever the peer sends meanwhile, and then until the peer has
// acknowledged every byte and the end itself: 0 when both came (the peer
// took the whole message and ended in order), SOCKET_ERROR otherwise:
// WSAECONNRESET when the peer reset the connection, as a peer does that
// closes without reading; WSAETIMEDOUT when the time limit ran out first, as
// it does for a peer that ends its own side and holds the connection
// without reading, or that reads it all and never ends. The limit counts
// from the last byte that the peer acknowledged (StallLimit), so a slow
// peer that is still taking what the system holds is waited for. Where the
// system cannot tell what was acknowledged (socket_ops::GetUnacknowledgedBytes,
// in Wine), the peer's orderly end alone counts.
int AwaitPeerEnd(SOCKET s, int timeLimit, int& error);

// While armed, any close of `s` resets the connection, also the one the
// system makes when the process ends by a signal or a crash: SO_LINGER on,
// with no time. Disarming puts the orderly close back. 0 or SOCKET_ERROR.
int ArmReset(SOCKET s, int& error);
int DisarmReset(SOCKET s, int& error);

// Closes `handle` so that the peer sees a reset, not an orderly end, and
// leaves INVALID_SOCKET in it.
void CloseWithReset(SOCKET& handle);

} // namespace drennic
