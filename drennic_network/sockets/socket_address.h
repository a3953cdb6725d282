#pragma once

#include "drennic_network/core/socket_api.h"

#include <string>

// The addresses that the socket classes bind, connect and send to, and the
// one way they look a name up.

// An IPv4 socket address for `port`, of which only the low 16 bits count, as
// binding and sending use them. `address` is in network byte order.
sockaddr_in MakeIPv4Address(unsigned long address, int port);

// The address as dotted text ("127.0.0.1"), and its port in host order.
std::string DottedText(const sockaddr_in& address);
int PortOf(const sockaddr_in& address);

// A socket address as the resolver gives it, with its length; room enough for
// an address of any family.
struct SocketAddress {
    sockaddr_storage storage;
    int length;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Looks up `name` (a host name or numeric text) and `service` (a port as
// decimal text, or nullptr for none) for a socket of `type` and `protocol`,
// and keeps the first entry in `found`: only the first is ever used. IPv4
// entries only, as every socket of the layer is IPv4. True, or false after
// the resolver's failure has been reported with `label`.
bool ResolveFirstAddress(const char* name, const char* service, int type, int protocol, const char* label,
                         SocketAddress& found);
