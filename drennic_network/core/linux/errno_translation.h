#pragma once

namespace drennic {

// The Winsock number of a system call's errno: WSAECONNREFUSED for
// ECONNREFUSED, ..., WSASYSCALLFAILURE for one Winsock has no number for.
int WinsockNumberOfErrno(int errorNumber) noexcept;

} // namespace drennic
