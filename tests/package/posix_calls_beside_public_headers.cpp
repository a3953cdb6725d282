// A program of its own that uses the layer's headers beside the system's own
// socket calls: the headers bring Winsock's type names only, so none of the
// system's calls becomes ambiguous or changes meaning.

#include "core/buffer.h"
#include "core/network_core.h"
#include "core/network_result.h"
#include "provider/drennic_network_provider.h"
#include "sockets/tcp_listener.h"
#include "sockets/tcp_socket.h"
#include "sockets/udp_socket.h"

#include <sys/socket.h>
#include <unistd.h>

int SendAndReceiveWithTheSystemsCalls(int descriptor) {
    char buffer[64] = {};
    if (send(descriptor, buffer, 4, 0) < 0 || recv(descriptor, buffer, 64, 0) < 0) {
        return -1;
    }
    sockaddr address{};
    socklen_t length = sizeof(address);
    int accepted = accept(descriptor, &address, &length);
    shutdown(descriptor, SHUT_WR);
    return close(accepted);
}
