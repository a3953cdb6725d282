// A program whose portability shim makes Winsock's names macros before it
// includes the layer: SOCKET, WORD, WSADATA and INVALID_SOCKET are the
// program's macros before and after every header of the layer, and the
// layer's declarations keep the layer's own types, so the program compiles,
// links and runs as one without the shim does.

#define SOCKET int
#define INVALID_SOCKET (-1)
#define WORD unsigned short
struct ShimStartupData {
    WORD version;
};
#define WSADATA ShimStartupData

#include <drennic_network/core/buffer.h>
#include <drennic_network/core/export.h>
#include <drennic_network/core/native_handle.h>
#include <drennic_network/core/network_core.h>
#include <drennic_network/core/network_result.h>
#include <drennic_network/core/socket_types.h>
#include <drennic_network/core/winsock_errors.h>
#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/provider/i_network_provider.h>
#include <drennic_network/provider/message_handler.h>
#include <drennic_network/sockets/address_family.h>
#include <drennic_network/sockets/local_address.h>
#include <drennic_network/sockets/message_sink.h>
#include <drennic_network/sockets/socket_owner.h>
#include <drennic_network/sockets/tcp_connection.h>
#include <drennic_network/sockets/tcp_listener.h>
#include <drennic_network/sockets/tcp_server.h>
#include <drennic_network/sockets/tcp_socket.h>
#include <drennic_network/sockets/transfer_observer.h>
#include <drennic_network/sockets/udp_socket.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <type_traits>

// The program's macros are still in force after the layer's headers.
static_assert(std::is_same<SOCKET, int>::value, "the program's SOCKET");
static_assert(std::is_same<WORD, unsigned short>::value, "the program's WORD");
static_assert(sizeof(WSADATA) == sizeof(unsigned short), "the program's WSADATA");

// The layer's own names, reached with the program's macros set aside.
#pragma push_macro("SOCKET")
#pragma push_macro("WSADATA")
#undef SOCKET
#undef WSADATA
static_assert(!std::is_same<drennic::SOCKET, int>::value, "the layer's SOCKET is unsigned");
static_assert(sizeof(drennic::WSADATA) > 256, "the layer's WSADATA");
#pragma pop_macro("WSADATA")
#pragma pop_macro("SOCKET")

// The only argument: a port on 127.0.0.1 that refuses connections.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: macro_shims REFUSED-PORT\n");
        return 2;
    }
    const int refusedPort = std::atoi(argv[1]);
    SOCKET none = INVALID_SOCKET;
    WSADATA own{2};

    networkProvider.Initialize();
    // A socket object of the layer, its layout the library's.
    TCPSocket socket(refusedPort);
    bool created = socket.CreateSocket();
    int connected = socket.Connect("127.0.0.1", refusedPort);
    int sent = 0;
    std::error_code error;
    int refused = networkProvider.Send("127.0.0.1", refusedPort, "ping", 4, false, sent, error);
    networkProvider.Shutdown();

    std::printf("macro shims: %d %d %d %d %d %d\n", none, own.version, created ? 1 : 0, connected, refused,
                error.value());
    bool expected = none == -1 && created && connected == ConnectFailed && refused == ConnectFailed
                    && error.value() == 10061;
    return expected ? 0 : 1;
}
