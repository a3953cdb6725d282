#pragma once

namespace drennic {

// An open file, pipe, device or socket of the system's own kind, as the
// system's calls take it: a file descriptor on POSIX, a HANDLE on Windows
// (void*, which HANDLE is). The layer never opens or closes one; the caller
// owns it.
#if defined(_WIN32)
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::NativeHandle;
#endif
