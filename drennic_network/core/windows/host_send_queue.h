#pragma once

#include "drennic_network/core/platform_socket.h"

namespace drennic {
namespace socket_ops {

// Under Wine, whose sockets are the host's: how many bytes sent on the
// connected stream socket `s` its peer has not acknowledged yet (its end
// included), as the host's table of connections tells them (/proc/net/tcp
// or tcp6, the send queue of the row with the socket's two addresses):
// true, or false where that cannot be read (not Wine, no such table, or no
// row: a socket of another network namespace than this process's).
bool HostUnacknowledgedBytes(SOCKET s, long long& bytes);

} // namespace socket_ops
} // namespace drennic
