// Sees the C library's socket under its own name: this file does not read
// core/socket_api.h.
#include "drennic_network/core/posix/system_socket.h"

#include <sys/socket.h>

int SystemSocket(int family, int type, int protocol) {
    return ::socket(family, type, protocol);
}
