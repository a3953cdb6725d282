#pragma once

#include "drennic_network/sockets/report_labels.h"
#include "drennic_network/sockets/tcp_connection.h"
#include "drennic_network/sockets/transfer_options.h"

namespace drennic {

// How a TCPServer shows itself: the labels of its report lines and whether
// its accept asks for the client's address. TCPServer's own face, and
// TCPListener's, which serves its one client through a TCPServer and keeps
// its own reports.
struct ServerFace {
    const char* createLabel;
    const char* bindLabel;
    const char* listenLabel;
    // A time-out waiting for the client, or a failed accept.
    const char* acceptLabel;
    // Without it the observer hears the peer from getpeername, after the
    // accept: Winsock (Wine's at least) fails an accept that asks, with
    // WSAENOTCONN, once the client has reset the connection, and the bytes
    // it sent before would be lost.
    bool asksClientAddress;
};

inline constexpr ServerFace serverFace{report_labels::ServerCreateSocket, report_labels::ServerBindSocket,
                                       report_labels::ServerListen, report_labels::ServerAccept, true};
inline constexpr ServerFace listenerFace{report_labels::TcpCreateSocket, report_labels::TcpBindSocket,
                                         report_labels::ListenerListen, report_labels::ListenerListen, false};

// The one client of a transfer (the provider's TCP receives): a server on
// `localPort` of `options` (their family, and their local address alone
// when one is set) listens, takes one client into `client` and stops
// listening. On all local addresses it
// is a listener, with TCPListener's reports and steps (it binds at once,
// and after a failed bind its listen fails too, reported); on a local
// address it is a TCPServer with its own. True, or false after the reports
// with the first failing step's number in `failure`.
bool AcceptOneClient(int localPort, const TransferOptions& options, TCPConnection& client, int& failure);

} // namespace drennic
