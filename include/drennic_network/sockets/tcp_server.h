#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"
#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/local_address.h"
#include "drennic_network/sockets/tcp_connection.h"
#include "drennic_network/sockets/transfer_observer.h"
#include "drennic_network/sockets/transfer_options.h"

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

struct ServerFace;

// A TCP server that accepts one client after another on its port until its
// owner closes it (where TCPListener serves one client in its life). Clients
// that come while one is served wait in the system's queue.
//
//     TCPServer server(5000);
//     server.SetTimeLimit(3000);
//     if (server.Listen()) {
//         TCPConnection client;
//         while (server.Accept(client)) { client.Receive(...); }
//     }
//
// It moves (the server moved from holds INVALID_SOCKET and closes nothing)
// and is not copied.
//
// Threads: one object is used by one thread at a time; the connections it
// gives may each be used on a thread of its own.
class DRENNIC_API TCPServer {
public:
    explicit TCPServer(int port);
    // A server of `family` (see address_family.h): for Either one socket
    // that takes IPv4 and IPv6 clients alike.
    TCPServer(int port, AddressFamily family);
    // Closes the listening socket; the connections it gave stay open.
    ~TCPServer();

    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;
    // Takes the listening socket and the settings of `other`; the
    // assignment closes the socket it held first.
    TCPServer(TCPServer&& other) noexcept;
    TCPServer& operator=(TCPServer&& other) noexcept;

    // Before Listen: listen on `address` alone (see TCPSocket::SetLocalAddress);
    // a client to another local address is refused. True, or false after
    // the report "TCPServer::SetLocalAddress".
    bool SetLocalAddress(const char* address);

    // Binds to the port (on all local addresses, or the local address) and
    // listens: true, or false after the report "TCPServer::BindSocket" or
    // "TCPServer::Listen".
    bool Listen();

    // The port it listens on once Listen has succeeded (the one the system
    // chose, for port 0); 0 before.
    int ListeningPort() const;

    // Waits for the next client, within the time limit, and hands its
    // connection to `connection` (closing the one it held), with the
    // server's time limit, whole-message mode and observer: true, or false
    // after the report "TCPServer::Accept" (WSAETIMEDOUT, 10060, when no
    // client came in time). The server goes on listening either way.
    bool Accept(TCPConnection& connection);
    // The same, giving the connection by value, so that it can move to a
    // thread of its own: one that holds nothing (IsConnected false) after
    // the report, with FirstFailure saying why.
    TCPConnection Accept();

    // Whether the last Accept failed on its client alone (one that reset
    // before it was taken; Wine says so as not connected), so that the next
    // client may still be taken; false after any other failure, such as
    // the time limit, and after a success.
    bool AcceptFailedOnOneClient() const;

    // The Winsock number of the first step that failed in setting the
    // server up (its socket, SetLocalAddress, Listen's bind and listen), or
    // else of the last Accept's failure; 0 when none failed (and after a
    // successful Accept). The number names the cause: an Accept on a server
    // that could not listen leaves the setup's number.
    int FirstFailure() const noexcept;

    // Stops listening: clients waiting in the queue are refused (reset),
    // and every later Accept fails.
    void Close();

    // The longest any one wait lasts, for the server's Accept and for each
    // wait of the connections it gives (see TCPSocket::SetTimeLimit); 0 or
    // less for no limit.
    void SetTimeLimit(int milliseconds) noexcept;
    // The connections it gives move whole messages (TCPSocket::SetWholeMessage).
    void SetWholeMessage(bool whole);
    // `observer` hears that the server listens, of each client, and of each
    // connection's steps; null for none.
    void SetObserver(TransferObserver* observer);
    // All the settings at once, as the setters above and, when `options`
    // names one, SetLocalAddress (so true, or false after its report). The
    // family is the one the server was made of (give the constructor
    // options.family).
    bool SetOptions(const TransferOptions& options);

private:
    friend class TCPListener;
    friend bool AcceptOneClient(int localPort, const TransferOptions& options, TCPConnection& client, int& failure);

    // A server with the reports of `face` (TCPListener's).
    TCPServer(int port, AddressFamily family, const ServerFace& face);
    // A server on `listening`, a socket its owner has made and bound (or
    // tried to): Listen listens on it as it is.
    TCPServer(SOCKET listening, int listeningFamily, int port, AddressFamily family, const ServerFace& face);

    // Makes the server's socket, of its family; a failure is reported and kept.
    void CreateSocket();
    // Binds to the port, once: true, or false after the report.
    bool Bind();
    // The next client's handle, of system family `acceptedFamily`, once
    // the observer heard of it; INVALID_SOCKET after the report.
    SOCKET AcceptHandle(int& acceptedFamily);
    // Gives the listening socket back to its owner; the server holds none.
    SOCKET Release() noexcept;
    void KeepSetupFailure(int error) noexcept;

    SOCKET socketHandle;
    // The local port it listens on.
    int port;
    // The time limit, the whole-message mode its connections get, the
    // family, the local address asked for and the observer.
    TransferOptions options;
    int handleFamily;
    const ServerFace* face;
    // Whether Bind has been tried: Listen binds only before.
    bool bindTried = false;
    LocalAddress localAddress;
    // The first failure of the setup (FirstFailure).
    int setupFailure = 0;
    // The Winsock code of the last Accept's failure; 0 after a success.
    int acceptError = 0;
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TCPServer;
#endif
