/*
 * Asks the operating system about sockets, open descriptors and the host itself. The two socket
 * checks query an option and answer false for an invalid handle or a failed query. Questions that
 * apply to one platform only get a fixed answer on the other.
 */
#include "support/platform_probe.h"

#include "support/loopback_peer.h"
#include "support/raw_socket.h"

#if !defined(_WIN32)
#include <dirent.h>

#include <cerrno>
#include <cstddef>
#endif

bool IsOpenSocket(SOCKET s) {
    int type = 0;
#if defined(_WIN32)
    int length = static_cast<int>(sizeof(type));
#else
    socklen_t length = sizeof(type);
#endif
    // Only the success of the query counts; the type it returns is not looked at.
    return s != INVALID_SOCKET && getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

bool IsListening(SOCKET s) {
    int listening = 0;
#if defined(_WIN32)
    int length = static_cast<int>(sizeof(listening));
#else
    socklen_t length = sizeof(listening);
#endif
    return s != INVALID_SOCKET
           && getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &length) == 0
           && listening != 0;
}

bool RunningUnderWine() {
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

int OpenDescriptorCount() {
#if defined(_WIN32)
    return -1;
#else
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return -1;
    }
    int count = 0;
    // The entries "." and ".." and the descriptor of this listing are counted too: with only 0, 1
    // and 2 open the result is 6. Compare two results rather than reading one alone.
    while (readdir(descriptors) != nullptr) {
        ++count;
    }
    closedir(descriptors);
    return count;
#endif
}

int BroadcastRefusal() {
    RawSocket probe(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in broadcast = LoopbackAddress(9);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const char byte = 0;
#if defined(_WIN32)
    // The datagram is empty, so a successful send returns 0 bytes, and 0 here means that nothing
    // was refused.
    if (sendto(probe.Get(), &byte, 0, 0, reinterpret_cast<const sockaddr*>(&broadcast),
               static_cast<int>(sizeof(broadcast)))
        == 0) {
        return 0;
    }
    return WSAGetLastError();
#else
    // The system's own call on the descriptor, not the layer's.
    if (::sendto(static_cast<int>(probe.Get()), static_cast<const void*>(&byte), std::size_t{0}, 0,
                 reinterpret_cast<const sockaddr*>(&broadcast), static_cast<socklen_t>(sizeof(broadcast)))
        == 0) {
        return 0;
    }
    switch (errno) {
    case EACCES: return WSAEACCES;
    case ENETUNREACH: return WSAENETUNREACH;
    // Negated, an errno without a mapping cannot be taken for a Winsock code.
    default: return -errno;
    }
#endif
}
