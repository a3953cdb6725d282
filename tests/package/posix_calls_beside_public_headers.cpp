// A program of its own that uses the layer's headers beside the system's own
// socket calls: the headers bring Winsock's type names only, so none of the
// system's calls becomes ambiguous or changes meaning.

// Every header that the package installs.
#include "all_installed_headers.h"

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
