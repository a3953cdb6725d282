// A program with a Buffer, a TCPSocket and a SendFailed of its own: it keeps
// the global names for itself and reaches the layer through drennic::. It
// sends the bytes of a const std::string as they are, with no cast.

#define DRENNIC_NO_GLOBAL_NAMES
#include <drennic_network/core/buffer.h>
#include <drennic_network/core/network_result.h>
#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/sockets/tcp_listener.h>
#include <drennic_network/sockets/tcp_socket.h>
#include <drennic_network/sockets/udp_socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

class Buffer {
public:
    explicit Buffer(std::string text) : text(std::move(text)) {}
    const std::string& Text() const { return text; }

private:
    std::string text;
};

class TCPSocket {
public:
    virtual ~TCPSocket() = default;
    virtual const char* Name() const { return "the program's own socket"; }
};

enum Outcome { SendFailed = -1 };

// The only argument: a port on 127.0.0.1 that refuses connections.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: own_names REFUSED-PORT\n");
        return 2;
    }
    const int refusedPort = std::atoi(argv[1]);
    const Buffer own("hello");
    const std::string message = own.Text();
    const int length = static_cast<int>(message.size());
    TCPSocket ownSocket;

    drennic::networkProvider.Initialize();
    // Port 9 on the loop-back address: a datagram goes whether or not anyone
    // listens.
    int sent = 0;
    int viaProvider = drennic::networkProvider.Send("127.0.0.1", 9, message.data(), length, true, sent);
    drennic::UDPSocket datagram(9);
    int viaSocket = datagram.Send("127.0.0.1", message.data(), length);
    int refused = drennic::networkProvider.Send("127.0.0.1", refusedPort, message.data(), length, false);
    drennic::networkProvider.Shutdown();

    std::printf("own names: %s, %d %d %d %d\n", ownSocket.Name(), viaProvider, sent, viaSocket, refused);
    bool expected = viaProvider == drennic::SendSucceeded && sent == length && viaSocket == drennic::SendSucceeded
                    && refused == drennic::ConnectFailed && SendFailed == -1;
    return expected ? 0 : 1;
}
