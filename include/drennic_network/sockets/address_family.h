#pragma once

// Which addresses a socket object of the layer speaks. IPv4 is every
// object's default, and the layer's original behaviour.
//
//  - IPv4: an IPv4 socket; names resolve to their IPv4 addresses only.
//  - IPv6: an IPv6 socket that takes IPv6 peers only; names resolve to their
//    IPv6 addresses only.
//  - Either: a name resolves to all of its addresses, in the resolver's
//    order; a client tries them in turn, a datagram goes to the first, and a
//    server listens on one IPv6 socket that takes IPv4 clients too (where the
//    system has no IPv6, on an IPv4 socket).
namespace drennic {

enum class AddressFamily { IPv4, IPv6, Either };

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::AddressFamily;
#endif
