#pragma once

// The layer's own names for what the Winsock interface calls a socket and its
// start-up data: what the public headers need to hold a socket or the
// library's start-up. They live in namespace drennic alone, so that a user's
// program keeps its own SOCKET, WORD, WSADATA and INVALID_SOCKET, whether
// types or macros (see winsock_macros_set_aside.h), and no system header is
// read here. Types only: nothing here runs on a thread.

#include <cstdint>

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

// Winsock's SOCKET is UINT_PTR, pointer-wide; a descriptor elsewhere fits in
// an unsigned int.
#if defined(_WIN32)
using SOCKET = std::uintptr_t;
#else
using SOCKET = unsigned int;
#endif

using WORD = std::uint16_t;

constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~static_cast<SOCKET>(0));

// What a start-up of the socket library tells: the version in use, the
// highest it could give, and the library's own description and status. The
// same fields on every build; on Windows they are copied from Winsock's.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"
