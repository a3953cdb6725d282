#pragma once

// Winsock's types and constants, and nothing else: what the layer's public
// headers need to hold a socket or the library's start-up data. On Windows
// they are Winsock's own; elsewhere they are declared here, and the calls that
// go with them are in core/socket_api.h. They stay global, where Winsock
// has them. Types only: nothing here runs on a thread.

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0601
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#else

#include <cstdint>

typedef unsigned int SOCKET;
typedef std::uint16_t WORD;

#define INVALID_SOCKET (static_cast<SOCKET>(~0u))
#define SOCKET_ERROR (-1)
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#define MAKEWORD(low, high) \
    (static_cast<WORD>((static_cast<unsigned>(low) & 0xffu) | ((static_cast<unsigned>(high) & 0xffu) << 8)))

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};

#endif
