/*
 * Builds a zeroed IPv4 socket address from an address already in network order and a port in host
 * order.
 */
#include "drennic_network/sockets/ipv4_address.h"

#include <cstring>

sockaddr_in MakeIPv4Address(unsigned long address, int port) {
    sockaddr_in socketAddress;
    std::memset(&socketAddress, 0, sizeof(socketAddress));
    socketAddress.sin_family = AF_INET;
    // Port 65616 becomes 80.
    socketAddress.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
    socketAddress.sin_addr.s_addr = static_cast<decltype(socketAddress.sin_addr.s_addr)>(address);
    return socketAddress;
}
