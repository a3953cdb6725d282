#include "drennic_network/sockets/socket_address.h"

#include "drennic_network/core/report_failure.h"
#include "drennic_network/core/socket_ops.h"

#include <cstring>
#include <sstream>

namespace drennic {

namespace {

int SystemFamily(AddressFamily family) {
    switch (family) {
    case AddressFamily::IPv6: return AF_INET6;
    case AddressFamily::Either: return AF_UNSPEC;
    case AddressFamily::IPv4: break;
    }
    return AF_INET;
}

// What a lookup asks the resolver for: entries of `family` for a socket of
// `type` and `protocol`, so that the resolver leaves out the others.
ADDRINFOA MakeResolverHints(int family, int type, int protocol, const char* name) {
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_protocol = protocol;
    // No host name has a colon: such text is an IPv6 literal or nothing, and
    // asking a name server about it would only delay the failure.
    if (name != nullptr && std::strchr(name, ':') != nullptr) {
        hints.ai_flags = AI_NUMERICHOST;
    }
    return hints;
}

// Names that no host has on any build, though one system's resolver would
// take them: an empty name (or none), which Winsock's takes for this
// computer, and an IPv6 literal in brackets, which is a URL's way of writing
// one and which Wine's takes for the literal inside.
bool IsNoHostName(const char* name) {
    return name == nullptr || name[0] == '\0' || std::strpbrk(name, "[]") != nullptr;
}

// The resolver's list for `name`, or nullptr after its failure has been
// reported with `label`, its number in `error`.
ADDRINFOA* LookUp(const char* name, const char* service, int type, int protocol, int family, const char* label,
                  int& error) {
    if (IsNoHostName(name)) {
        error = WSAHOST_NOT_FOUND;
        ReportFailure(error, label);
        return nullptr;
    }
    ADDRINFOA hints = MakeResolverHints(family, type, protocol, name);
    ADDRINFOA* result = nullptr;
    if (socket_ops::GetAddressInfo(name, service, &hints, &result, error) != 0) {
        ReportFailure(error, label);
        return nullptr;
    }
    return result;
}

SocketAddress CopyEntry(const ADDRINFOA& entry) {
    SocketAddress address;
    std::memset(&address, 0, sizeof(address));
    std::size_t length = entry.ai_addrlen < sizeof(address.storage) ? entry.ai_addrlen : sizeof(address.storage);
    std::memcpy(&address.storage, entry.ai_addr, length);
    address.length = static_cast<int>(length);
    return address;
}

void WriteDotted(std::ostream& out, const unsigned char* bytes) {
    out << int{bytes[0]} << '.' << int{bytes[1]} << '.' << int{bytes[2]} << '.' << int{bytes[3]};
}

void WriteIPv6(std::ostream& out, const sockaddr_in6& address) {
    unsigned char bytes[16];
    std::memcpy(bytes, &address.sin6_addr, sizeof(bytes));
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    }
    // The longest run of zero groups, the first of equal runs, if two or longer.
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        i = j > i ? j : i + 1;
    }
    bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0
                  && groups[5] == 0xffff;
    int last = mapped ? 6 : 8;
    out << std::hex;
    for (int i = 0; i < last; ++i) {
        if (i == runStart) {
            out << "::";
            i += runLength - 1;
            continue;
        }
        if (i > 0 && i != runStart + runLength) {
            out << ':';
        }
        out << groups[i];
    }
    out << std::dec;
    if (mapped) {
        out << ':';
        WriteDotted(out, bytes + 12);
    }
    if (address.sin6_scope_id != 0) {
        out << '%' << address.sin6_scope_id;
    }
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

bool ResolveFirstAddress(const char* name, const char* service, int type, int protocol, const char* label,
                         SocketAddress& found, int& error) {
    ADDRINFOA* result = LookUp(name, service, type, protocol, AF_INET, label, error);
    if (result == nullptr) {
        return false;
    }
    found = CopyEntry(*result);
    socket_ops::FreeAddressInfo(result);
    return true;
}

bool ResolveAllAddresses(const char* name, const char* service, int type, int protocol, AddressFamily family,
                         const char* label, std::vector<SocketAddress>& found, int& error) {
    found.clear();
    ADDRINFOA* result = LookUp(name, service, type, protocol, SystemFamily(family), label, error);
    if (result == nullptr) {
        return false;
    }
    for (const ADDRINFOA* entry = result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
            found.push_back(CopyEntry(*entry));
        }
    }
    socket_ops::FreeAddressInfo(result);
    if (found.empty()) {
        error = WSANO_DATA;
        ReportFailure(error, label);
        return false;
    }
    return true;
}

int AddressPort(const SocketAddress& address) {
    if (address.Family() == AF_INET) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, &address.storage, sizeof(ipv4));
        return ntohs(ipv4.sin_port);
    }
    if (address.Family() == AF_INET6) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, &address.storage, sizeof(ipv6));
        return ntohs(ipv6.sin6_port);
    }
    return 0;
}

std::string AddressText(const SocketAddress& address) {
    std::ostringstream text;
    if (address.Family() == AF_INET) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, &address.storage, sizeof(ipv4));
        unsigned char bytes[4];
        std::memcpy(bytes, &ipv4.sin_addr, sizeof(bytes));
        WriteDotted(text, bytes);
    } else if (address.Family() == AF_INET6) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, &address.storage, sizeof(ipv6));
        WriteIPv6(text, ipv6);
    }
    return text.str();
}

} // namespace drennic
