#pragma once

// The system's socket headers and Winsock's numbers and constants, for the
// layer's own files only (no public header reads this one). On Windows they
// are Winsock's; elsewhere the numbers are declared here, in namespace
// drennic, from the one list of them (core/winsock_error_list.h).

#include "drennic_network/core/socket_types.h"

#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

#else

#include "drennic_network/core/winsock_error_list.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace drennic {

constexpr int SOCKET_ERROR = -1;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr WORD MAKEWORD(unsigned low, unsigned high) {
    return static_cast<WORD>((low & 0xffu) | ((high & 0xffu) << 8));
}

using ADDRINFOA = ::addrinfo;

// Winsock's error numbers, as the layer gives them on POSIX systems.
namespace winsock_numbers {
#define DRENNIC_WINSOCK_NUMBER(number, name, errnos, condition, meaning) name = number,
enum : int { DRENNIC_WINSOCK_ERRORS(DRENNIC_WINSOCK_NUMBER) };
#undef DRENNIC_WINSOCK_NUMBER
} // namespace winsock_numbers

using namespace winsock_numbers;

} // namespace drennic

#endif
