#pragma once

// What the peer of a stream socket has acknowledged of what was sent to it:
// the one thing TCP tells a sender of its bytes' fate. An acknowledgement
// says that the peer's system holds the bytes, not that its program read
// them.

#include "drennic_network/core/socket_api.h"

// How many bytes sent on the connected stream socket `s` the peer has not yet
// acknowledged, into `bytes`: those still unsent, those in flight, and the
// end of the sending side (1) once it is shut down. 0 when the peer has
// acknowledged everything, the end included. Returns 0, or SOCKET_ERROR with
// the last error: WSAECONNRESET (or the connection's own failure) when the
// connection has been reset, as what is left will never be acknowledged;
// WSAEOPNOTSUPP where the system cannot tell (Windows before 10 version 1703,
// and Wine, have no SIO_TCP_INFO).
//
// Linux counts the bytes (SIOCOUTQ). Windows tells only the bytes in flight
// and the connection's state, not the bytes still unsent; those come before
// the end, which counts until it is acknowledged, so once the sending side
// is shut down 0 means the same on both.
DRENNIC_API int GetUnacknowledgedBytes(SOCKET s, long long& bytes);
