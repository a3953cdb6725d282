// A program with the common portability shim of its own: SOCKET, WORD,
// WSADATA, INVALID_SOCKET, WSAGetLastError() and closesocket() are its
// names, beside every header of the layer and its global names. The layer
// brings none of them, so nothing clashes at compile or link time.

#include <drennic_network/core/buffer.h>
#include <drennic_network/core/export.h>
#include <drennic_network/core/network_core.h>
#include <drennic_network/core/network_result.h>
#include <drennic_network/core/socket_types.h>
#include <drennic_network/core/winsock_errors.h>
#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/provider/i_network_provider.h>
#include <drennic_network/sockets/address_family.h>
#include <drennic_network/sockets/socket_owner.h>
#include <drennic_network/sockets/tcp_listener.h>
#include <drennic_network/sockets/tcp_socket.h>
#include <drennic_network/sockets/transfer_observer.h>
#include <drennic_network/sockets/udp_socket.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

typedef int SOCKET;
#define INVALID_SOCKET -1
typedef unsigned long WORD;

struct WSADATA {
    WORD version;
};

static int lastError = 0;

int WSAGetLastError() {
    return lastError;
}

int closesocket(SOCKET s) {
    lastError = s == INVALID_SOCKET ? 10038 : 0;
    return lastError == 0 ? 0 : -1;
}

// The only argument: a port on 127.0.0.1 that refuses connections.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: own_winsock_names REFUSED-PORT\n");
        return 2;
    }
    const int refusedPort = std::atoi(argv[1]);
    WSADATA own{2};
    SOCKET none = INVALID_SOCKET;
    int closed = closesocket(none);

    networkProvider.Initialize();
    int sent = 0;
    std::error_code error;
    int refused = networkProvider.Send("127.0.0.1", refusedPort, "ping", 4, false, sent, error);
    networkProvider.Shutdown();

    std::printf("own winsock names: %lu %d %d %d %d\n", own.version, closed, WSAGetLastError(), refused, error.value());
    bool expected = closed == -1 && WSAGetLastError() == 10038 && refused == ConnectFailed && error.value() == 10061;
    return expected ? 0 : 1;
}
