#pragma once

#include "drennic_network/core/socket_ops.h"

namespace drennic {
namespace socket_ops {

// A call's failure with Winsock's number `number`: SOCKET_ERROR, with the
// number in `error` and as the thread's last error. The one way every call
// of the layer, on each platform, fails with a number of its own choosing.
inline int Fail(int number, int& error) {
    error = number;
    SetLastError(number);
    return SOCKET_ERROR;
}

} // namespace socket_ops
} // namespace drennic
