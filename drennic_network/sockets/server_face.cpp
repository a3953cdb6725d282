#include "drennic_network/sockets/server_face.h"

#include "drennic_network/sockets/tcp_server.h"

namespace drennic {

bool AcceptOneClient(int localPort, const OneClientSettings& settings, TCPConnection& client, int& failure) {
    bool onLocalAddress = !settings.localAddress.empty();
    TCPServer server(localPort, settings.family, onLocalAddress ? serverFace : listenerFace);
    if (onLocalAddress) {
        if (!server.SetLocalAddress(settings.localAddress.c_str())) {
            failure = server.FirstFailure();
            return false;
        }
    } else {
        // A listener binds as it is made; its listen comes even after a
        // failed bind, as TCPListener's does.
        server.Bind();
    }
    server.SetTimeLimit(settings.timeLimit);
    server.SetWholeMessage(settings.wholeMessage);
    server.SetObserver(settings.observer);
    bool accepted = server.Listen() && server.Accept(client);
    // One client only: the server stops listening before the message comes.
    server.Close();
    if (!accepted) {
        failure = server.FirstFailure();
    }
    return accepted;
}

} // namespace drennic
