#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/native_handle.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/i_network_provider.h"
#include "drennic_network/provider/message_handler.h"
#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/message_sink.h"
#include "drennic_network/sockets/transfer_observer.h"
#include "drennic_network/sockets/transfer_options.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace drennic {

class TCPSocket;

// One blocking transfer per call, each over a socket object made for it.
//
// Threads: Send, Receive and ResolveIPv4Address keep no state of their own,
// so several threads may transfer at once, each over its own sockets.
// Initialize and Shutdown run on one thread at a time, before the transfers
// begin and after they end; SetTimeLimit too, as it changes what every later
// transfer reads.
class DRENNIC_API DrennicNetworkProvider final : public INetworkProvider {
public:
    ~DrennicNetworkProvider();

    void Initialize() noexcept override;
    int Send(const char* address, int remotePort, char* data, int length, bool isUdp) override;
    int Receive(int localPort, char* buffer, int length, bool isUdp) override;
    void Shutdown() noexcept override;

    // The same transfers, and how many bytes moved: `sent` is how many of the
    // `length` bytes left this host (all of them on SendSucceeded), `received`
    // how many the receive put in `buffer` (the message's length on
    // ReceiveSucceeded; the buffer's length for a datagram too long for it;
    // else 0). Results and reports are those of the calls above.
    int Send(const char* address, int remotePort, char* data, int length, bool isUdp, int& sent);
    int Receive(int localPort, char* buffer, int length, bool isUdp, int& received);

    // The same sends of bytes that the caller may not change (a const
    // std::string's, a literal's): they are only read.
    int Send(const char* address, int remotePort, const char* data, int length, bool isUdp);
    int Send(const char* address, int remotePort, const char* data, int length, bool isUdp, int& sent);

    // The same transfers, and the failure's number from code: `error` is the
    // first failing step's Winsock number in WinsockErrorCategory (10061,
    // equal to std::errc::connection_refused, for a refused connect), the
    // number of that step's report line; cleared on success. The first
    // step's, the cause, where later steps fail after it: a TCP Receive on
    // a port another socket holds prints "Winsock Error: 10048 from
    // TCPSocket::BindSocket" and then "Winsock Error: 10022 from
    // TCPListener::Listen", and gives 10048. Every transfer has such a
    // form, with `error` last: the streamed calls, ProbePort and
    // ServeMessages below too.
    int Send(const char* address, int remotePort, const char* data, int length, bool isUdp, int& sent,
             std::error_code& error);
    int Receive(int localPort, char* buffer, int length, bool isUdp, int& received, std::error_code& error);

    // The same transfers of a byte view: a std::string, std::string_view or
    // literal as it is, or `length` bytes at `data` (a
    // std::vector<std::byte>'s data() and size()), the counts as size_t. A
    // length beyond INT_MAX, more than one socket call takes, is refused
    // before any socket is made: SendFailed after "Winsock Error: 10022 from
    // TCPSocket::Send" (UDPSocket::Send for UDP); ReceiveFailed after
    // "Winsock Error: 10022 from TCPSocket::Receive" (over UDP with no
    // report, as every failed UDP receive); `error` 10022 (WSAEINVAL).
    int Send(const char* address, int remotePort, std::string_view data, bool isUdp);
    int Send(const char* address, int remotePort, std::string_view data, bool isUdp, std::size_t& sent,
             std::error_code& error);
    int Send(const char* address, int remotePort, const std::byte* data, std::size_t length, bool isUdp);
    int Send(const char* address, int remotePort, const std::byte* data, std::size_t length, bool isUdp,
             std::size_t& sent, std::error_code& error);
    int Receive(int localPort, std::byte* buffer, std::size_t length, bool isUdp);
    int Receive(int localPort, std::byte* buffer, std::size_t length, bool isUdp, std::size_t& received,
                std::error_code& error);

    // TCP messages of any length, streamed at the same memory whatever their
    // length: from a file, pipe or socket of the caller's (`source`, read
    // from its position to its end), and into one (`target`) or, piece by
    // piece through the caller's `piece` buffer, into a `sink`. The receive
    // takes at most `most` bytes: one more fails with
    // "Winsock Error: 10040 from TCPSocket::Receive" and a reset. The
    // whole-message mode, the time limit, the address family and the
    // observer apply as to Send and Receive. `count` says how many bytes
    // moved and whether the caller's handle failed (no report line then);
    // `count.socketError` is the first failing step's Winsock number, before
    // any byte moved (a refused connect, 10061; a held port, 10048; no
    // client within the time limit, 10060) as on the way.
    // See TCPSocket::SendFrom, ReceiveInto and ReceiveEach.
    int SendFrom(const char* address, int remotePort, NativeHandle source, StreamCount& count);
    int ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count);
    int ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most, StreamCount& count);
    // The same receives with a last step: `commit`, once the whole message
    // has come and before the client hears the connection's orderly end
    // (see MessageCommit and TCPSocket::ReceiveInto). Until the commit has
    // taken it, the client hears a reset on every end: so a file is written,
    // flushed and named before its sender hears success.
    int ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count, MessageCommit& commit);
    int ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most, StreamCount& count,
                    MessageCommit& commit);
    // The streamed transfers with `error` (see Send): `count.socketError` as
    // a std::error_code; for a failure on the caller's side, which has no
    // Winsock number, the handle's own number (`count.handleError`) in
    // std::system_category(), or std::errc::operation_canceled for a sink or
    // commit that refused and a source cut while it was sent.
    int SendFrom(const char* address, int remotePort, NativeHandle source, StreamCount& count, std::error_code& error);
    int ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count, std::error_code& error);
    int ReceiveInto(int localPort, NativeHandle target, long long most, StreamCount& count, MessageCommit& commit,
                    std::error_code& error);
    int ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most, StreamCount& count,
                    std::error_code& error);
    int ReceiveEach(int localPort, char* piece, int pieceLength, MessageSink& sink, long long most, StreamCount& count,
                    MessageCommit& commit, std::error_code& error);

    // Resolves a host name (or dotted text) to the dotted IPv4 text that a
    // UDP Send takes, into `address` of `length` bytes (16 are enough); false
    // when the name does not resolve, with the resolver's report.
    bool ResolveIPv4Address(const char* name, char* address, int length);

    // Each later transfer waits at most `milliseconds` for any one step:
    // connecting, a client to accept, a message to arrive, room to send more.
    // A step that runs out fails as its transport fails, with WSAETIMEDOUT
    // (10060) in its report. 0 (the default) or less: no limit.
    void SetTimeLimit(int milliseconds) noexcept;

    // The addresses that later transfers speak (see address_family.h): IPv4
    // (the default) makes every call exactly as before; IPv6 and Either take
    // IPv6 literals and names with IPv6 addresses, and a TCP Receive with
    // Either takes IPv4 and IPv6 clients on one socket. A UDP Send of IPv6 or
    // Either takes numeric text (or a name) and sends to its first address.
    void SetAddressFamily(AddressFamily family);

    // Resolves a host name (or numeric text) to its first address of the
    // provider's address family, as numeric text that a UDP Send of that
    // family takes, into `address` of `length` bytes (57 are enough:
    // INET6_ADDRSTRLEN, 46, and a scope of "%" and up to ten digits); false
    // when the name does not resolve, with the resolver's report, and false
    // without one when `length` is too small.
    bool ResolveAddress(const char* name, char* address, int length);

    // Each later TCP transfer moves a whole message (UDP is unchanged): the
    // receive reads until the sender's end, and fails, with
    // "Winsock Error: 10040 from TCPSocket::Receive", for a message longer
    // than the buffer; the send succeeds only when the receiver has
    // acknowledged every byte and closed in order, and a send that fails,
    // or whose process is ended while it runs, resets the connection. Off
    // by default. See
    // TCPSocket::SetWholeMessage.
    void SetWholeMessage(bool whole);

    // The steps of each later transfer (where a name led, the connection or
    // the datagram's sender, the bytes moved) go to `observer` as well, on
    // the transfer's thread; null (the default) for none. A TCP send that is
    // observed hands the system its block in pieces.
    void SetObserver(TransferObserver* observer);

    // Later transfers speak from `address` alone (numeric text, or a name of
    // this machine): a server listens there and refuses clients to the
    // machine's other addresses, a client sends from there (a port the
    // system chooses) and reaches peers of its family only. Checked now
    // against the address family in force: true, or false after the report
    // "DrennicNetworkProvider::SetLocalAddress" (the resolver's code, or WSAEAFNOSUPPORT, 10047,
    // for an address of the other family); the last good one, or none,
    // stays. An address the machine does not have fails at the transfer's
    // bind (WSAEADDRNOTAVAIL, 10049), before any traffic. Null or empty:
    // all addresses again (the default).
    bool SetLocalAddress(const char* address);

    // Connects to `address` at `remotePort` over TCP and closes again without
    // sending: whether something listens there. ConnectSucceeded, or
    // ConnectFailed after the connect's report, as a TCP Send's connect.
    int ProbePort(const char* address, int remotePort);
    int ProbePort(const char* address, int remotePort, std::error_code& error);

    // A TCP server that keeps listening on `localPort`: takes one client after
    // another, each client's message into `buffer` (up to `length` bytes, as
    // Receive, in the provider's whole-message mode, time limit and local
    // address), and hands each to `handler` (in the whole-message mode a
    // whole message first to its Take, before the client hears the
    // connection's end: see MessageHandler), until the handler says stop or
    // no new client comes within the time limit. Clients that come while one
    // is served wait in the system's queue. ReceiveSucceeded when the
    // handler stopped; ReceiveFailed when the server could not listen, or an
    // accept failed (WSAETIMEDOUT, 10060, for the time limit), after its
    // report. With `error`: the number of the server's failing step (its
    // bind's 10048 for a held port, the accept's 10060), cleared when the
    // handler stopped; a client's own failure goes to the handler.
    int ServeMessages(int localPort, char* buffer, int length, MessageHandler& handler);
    int ServeMessages(int localPort, char* buffer, int length, MessageHandler& handler, std::error_code& error);

private:
    // Every transfer's settings, which the setters write; whole messages
    // unless SetWholeMessage(false).
    TransferOptions options = WholeByDefault();
    // The family of the local address, when one is set.
    AddressFamily localFamily = AddressFamily::IPv4;

    // The options a provider starts with.
    static TransferOptions WholeByDefault();
    // The family of later sockets: the local address's, when one is set.
    AddressFamily FamilyInForce() const;
    // The options with the family in force, for a server made of it.
    TransferOptions OptionsInForce() const;
    // Connects a sending client from the local address with this provider's
    // time limit, whole-message way and observer; gives Connect's result.
    int ConnectClient(TCPSocket& clientSocket, const char* address, int remotePort);
    // Send and Receive, `failure` the first failing step's Winsock number
    // (the failing socket object's FirstFailure).
    int SendBytes(const char* address, int remotePort, const char* data, int length, bool isUdp, int& sent,
                  int& failure);
    int ReceiveBytes(int localPort, char* buffer, int length, bool isUdp, int& received, int& failure);
    // The same for a streamed receive, which reads to the peer's end
    // whatever the mode.
    TransferOptions StreamOptions() const;

    // Tells the observer where `name` led, when it did; gives `resolved` back.
    bool TellResolved(const char* name, const char* address, bool resolved);
};

// The provider that serves the whole program.
extern DRENNIC_API DrennicNetworkProvider networkProvider;

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::DrennicNetworkProvider;
using drennic::networkProvider;
#endif
