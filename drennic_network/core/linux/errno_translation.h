#pragma once

#include "drennic_network/core/winsock_failure.h"

#include <cerrno>

namespace drennic {

// The Winsock number of a system call's errno: WSAECONNREFUSED for
// ECONNREFUSED, ..., WSASYSCALLFAILURE for one Winsock has no number for.
int WinsockNumberOfErrno(int errorNumber) noexcept;

namespace socket_ops {

// The failure that errno tells, read right after the failing system call.
inline int FailWithErrno(int& error) {
    return Fail(WinsockNumberOfErrno(errno), error);
}

} // namespace socket_ops

} // namespace drennic
