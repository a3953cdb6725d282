/*
 * Builds only if the quoted includes find the program's own headers while the layer's, at the same
 * relative paths, still supply Buffer.
 */
#include "core/buffer.h"
#include "sockets/tcp_socket.h"

#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/sockets/tcp_socket.h>
#include <drennic_network/version.h>

#include <cstdio>

int main() {
    ConsumerBuffer own{4};
    ConsumerSocket ownSocket{0};
    char bytes[4] = {};
    Buffer layers(bytes, own.bytes);
    std::printf("%s %d %d\n", DRENNIC_NETWORK_VERSION_STRING, layers.GetLength(), ownSocket.handle);
    return 0;
}
