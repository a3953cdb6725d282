#pragma once

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/sockets/address_family.h"

#include <string>
#include <vector>

namespace drennic {

// The addresses that the socket classes bind, connect and send to, and the
// one way they look a name up.

// An IPv4 socket address for `port`, of which only the low 16 bits count, as
// binding and sending use them. `address` is in network byte order.
sockaddr_in MakeIPv4Address(unsigned long address, int port);

// A socket address as the resolver gives it, with its length; room enough for
// an address of any family.
struct SocketAddress {
    sockaddr_storage storage;
    int length;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int Family() const { return storage.ss_family; }
};

// The longest text of an address that AddressText writes, with its zero:
// INET6_ADDRSTRLEN, and a scope of "%" and up to ten digits.
constexpr int maxAddressTextLength = 46 + 11;

// Looks up `name` (a host name or numeric text) and `service` (a port as
// decimal text, or nullptr for none) for a socket of `type` and `protocol`,
// and keeps the first entry in `found`: only the first is ever used. IPv4
// entries only, as the layer's sockets are IPv4 by default. True, or false
// after the resolver's failure has been reported with `label`, its number
// in `error`.
bool ResolveFirstAddress(const char* name, const char* service, int type, int protocol, const char* label,
                         SocketAddress& found, int& error);

// The same lookup for `family`, keeping every entry, in the resolver's order.
bool ResolveAllAddresses(const char* name, const char* service, int type, int protocol, AddressFamily family,
                         const char* label, std::vector<SocketAddress>& found, int& error);

// The numeric text of an IPv4 or IPv6 address, without its port: dotted for
// IPv4, and for IPv6 the shortest form (RFC 5952: lower case, the longest run
// of two or more zero groups as "::", an IPv4-mapped address as
// ::ffff:a.b.c.d), with "%N" after it for a scope N other than 0. The same
// text on every build, whatever the system's own formatting.
std::string AddressText(const SocketAddress& address);

// The port of an IPv4 or IPv6 address, in host order; 0 for another family.
int AddressPort(const SocketAddress& address);

} // namespace drennic
