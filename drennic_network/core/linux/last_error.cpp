// The calling thread's last error, the layer's own: a Winsock number, never
// kept in errno, so that no call between a failure and its report can change
// it.

#include "drennic_network/core/socket_ops.h"

namespace drennic {
namespace socket_ops {

namespace {
thread_local int lastError = 0;
} // namespace

int LastError() {
    return lastError;
}

void SetLastError(int error) {
    lastError = error;
}

} // namespace socket_ops
} // namespace drennic
