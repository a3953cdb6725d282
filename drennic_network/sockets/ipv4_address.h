#pragma once

#include "drennic_network/core/socket_api.h"

// An IPv4 socket address for `port`, of which only the low 16 bits count, as
// binding and sending use them. `address` is in network byte order.
sockaddr_in MakeIPv4Address(unsigned long address, int port);
