#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"
#include "drennic_network/sockets/address_family.h"

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

// The one local address that a socket binds to, in place of all of them:
// a server then listens there alone, and a client sends from there. Unset
// by default.
//
// Threads: as the socket object that holds it.
class DRENNIC_API LocalAddress {
public:
    // Looks `name` up (numeric text, or a name of this machine such as
    // localhost) and keeps its first address of `family` (of either family
    // for Either). True; or false after a report with `label`: the
    // resolver's failure, or WSAEAFNOSUPPORT (10047) when the name has
    // addresses of the other family only. Whether the machine has the
    // address shows when a socket binds to it (WSAEADDRNOTAVAIL, 10049).
    bool Set(const char* name, AddressFamily family, const char* label);
    // The same, the reported number in `error`.
    bool Set(const char* name, AddressFamily family, const char* label, int& error);

    bool IsSet() const { return length > 0; }
    // AF_INET or AF_INET6 once set.
    int SystemFamily() const;
    // The family that a socket of this address speaks: IPv4 or IPv6.
    AddressFamily Family() const;

    // Binds `handle` to the address at `port` (its low 16 bits; 0 for one
    // the system chooses): BindSucceeded, or BindFailed after a report with
    // `label`.
    int Bind(SOCKET handle, int port, const char* label) const;
    // The same, the reported number in `error`.
    int Bind(SOCKET handle, int port, const char* label, int& error) const;

private:
    // The socket address as the system holds it: room for an IPv6 one.
    unsigned char bytes[28] = {};
    int length = 0;
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::LocalAddress;
#endif
