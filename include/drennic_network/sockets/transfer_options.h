#pragma once

#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/transfer_observer.h"

#include <string>

namespace drennic {

// The settings of a transfer, one value handed to a socket or server at
// once (SetOptions) rather than setting by setting; each socket keeps its
// own, which its setters (SetTimeLimit, SetWholeMessage, SetObserver,
// SetLocalAddress) write into. The provider holds one for every transfer it
// makes.
struct TransferOptions {
    // The longest any one wait lasts, in milliseconds, counted from the
    // transfer's last progress (see SocketOwner::SetTimeLimit); 0 for none.
    int timeLimit = 0;
    // Whether a TCP transfer moves whole messages (TCPSocket::SetWholeMessage).
    bool wholeMessage = false;
    // The address family; a socket is made of its family on construction,
    // and takes the local address's once one is set.
    AddressFamily family = AddressFamily::IPv4;
    // The one local address the socket speaks from (numeric text, or a name
    // of this machine); empty for all.
    std::string localAddress;
    // Hears the transfer's steps; null for none.
    TransferObserver* observer = nullptr;
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TransferOptions;
#endif
