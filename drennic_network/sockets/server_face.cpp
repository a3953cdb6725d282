#include "drennic_network/sockets/server_face.h"

#include "drennic_network/sockets/tcp_server.h"

namespace drennic {

bool AcceptOneClient(int localPort, const TransferOptions& options, TCPConnection& client, int& failure) {
    bool onLocalAddress = !options.localAddress.empty();
    TCPServer server(localPort, options.family, onLocalAddress ? serverFace : listenerFace);
    if (!onLocalAddress) {
        // A listener binds as it is made; its listen comes even after a
        // failed bind, as TCPListener's does.
        server.Bind();
    }
    bool accepted = server.SetOptions(options) && server.Listen() && server.Accept(client);
    // One client only: the server stops listening before the message comes.
    server.Close();
    if (!accepted) {
        failure = server.FirstFailure();
    }
    return accepted;
}

} // namespace drennic
