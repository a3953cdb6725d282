// Must not compile: with the system's socket header read first, a call with
// the type in a plain int could reach the system's socket instead of the
// layer's, so the layer's declaration refuses to stand beside it.

#include <sys/socket.h>

#include "drennic_network/core/socket_api.h"

int main() {
    int type = SOCK_STREAM;
    return socket(AF_INET, type, 0) == INVALID_SOCKET ? 1 : 0;
}
