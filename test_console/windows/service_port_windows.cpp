#include "test_console/service_port.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

// Winsock's own start-up count keeps this lookup apart from the layer's.
int ServicePort(const std::string& name, bool isUdp) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return 0;
    }
    const servent* entry = getservbyname(name.c_str(), isUdp ? "udp" : "tcp");
    int port = entry != nullptr ? ntohs(static_cast<u_short>(entry->s_port)) : 0;
    WSACleanup();
    return port;
}
