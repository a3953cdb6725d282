#include "drennic_network/sockets/socket_address.h"

#include "drennic_network/core/network_core.h"

#include <cstring>
#include <sstream>

namespace {

// What a lookup asks the resolver for: entries of `family` for a socket of
// `type` and `protocol`, so that the resolver leaves out the others.
ADDRINFOA MakeResolverHints(int family, int type, int protocol) {
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_protocol = protocol;
    return hints;
}

} // namespace

sockaddr_in MakeIPv4Address(unsigned long address, int port) {
    sockaddr_in socketAddress;
    std::memset(&socketAddress, 0, sizeof(socketAddress));
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
    socketAddress.sin_addr.s_addr = static_cast<decltype(socketAddress.sin_addr.s_addr)>(address);
    return socketAddress;
}

std::string DottedText(const sockaddr_in& address) {
    // The address is in network byte order: its first byte is the first number.
    unsigned char bytes[4];
    std::memcpy(bytes, &address.sin_addr, sizeof(bytes));
    std::ostringstream dotted;
    dotted << int{bytes[0]} << '.' << int{bytes[1]} << '.' << int{bytes[2]} << '.' << int{bytes[3]};
    return dotted.str();
}

int PortOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

bool ResolveFirstAddress(const char* name, const char* service, int type, int protocol, const char* label,
                         SocketAddress& found) {
    ADDRINFOA hints = MakeResolverHints(AF_INET, type, protocol);
    std::memset(&found, 0, sizeof(found));
    found.length = static_cast<int>(sizeof(found.storage));
    if (ResolveFirstEntry(name, service, &hints, reinterpret_cast<sockaddr*>(&found.storage), &found.length) != 0) {
        NetworkCore::GetInstance()->ReportError(label);
        return false;
    }
    return true;
}
