#pragma once

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/export.h"
#include "drennic_network/core/native_handle.h"
#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/local_address.h"
#include "drennic_network/sockets/message_sink.h"
#include "drennic_network/sockets/socket_owner.h"
#include "drennic_network/sockets/transfer_options.h"

#include <cstddef>
#include <string_view>

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

// One stream socket for the life of one transfer, IPv4 unless another
// address family is chosen. It owns its handle, closes it at most once, and
// reports each failing call through NetworkCore. It moves (the object moved
// from holds INVALID_SOCKET) and is not copied: see SocketOwner.
//
// Threads: one object is used by one thread at a time; different objects may
// transfer on several threads at once.
class DRENNIC_API TCPSocket : public SocketOwner {
public:
    explicit TCPSocket(int port);
    // A socket of `family` (see address_family.h): for Either, Connect tries
    // each of the name's addresses in the resolver's order, each try bounded
    // by the time limit, on a socket of that address's family, until one
    // answers; a failure is reported once, with the last try's error.
    TCPSocket(int port, AddressFamily family);

    TCPSocket(TCPSocket&& other) noexcept = default;
    TCPSocket& operator=(TCPSocket&& other) noexcept = default;

    bool CreateSocket();
    // Binds to `port` on all local addresses, or on the local address alone
    // once one is set: BindSucceeded or BindFailed.
    int BindSocket();
    // From now on the socket speaks from `address` alone (numeric text, or a
    // name of this machine): BindSocket binds there, and Connect binds there
    // (a port the system chooses) before it connects, reaching only peers of
    // that address's family. Checked against the socket's family (see
    // LocalAddress::Set); the socket becomes one of the address's family.
    // True, or false after the report "TCPSocket::SetLocalAddress".
    bool SetLocalAddress(const char* address);
    // All the settings at once: the time limit, the whole-message mode, the
    // observer and, when `options` names one, the local address (as
    // SetLocalAddress; so true, or false after its report). The family is
    // the one the socket was made of (give the constructor options.family).
    bool SetOptions(const TransferOptions& options);
    // Resolves `address` and `port` and connects: ConnectSucceeded or
    // ConnectFailed. With a local address, a failed bind to it is reported
    // with "TCPSocket::BindSocket" and nothing is connected.
    int Connect(const char* address, int port);
    // Sends the whole buffer: SendSucceeded or SendFailed. A negative length
    // is refused before any call, with WSAEINVAL (10022) in the report.
    int Send(Buffer buffer);
    // As Send(buffer); `sent` is how many of its bytes the system took: all of
    // them on success, those of the calls before the failing one otherwise.
    int Send(Buffer buffer, int& sent);
    // The same sends of `length` bytes that the caller may not change (the
    // bytes of a const std::string, say): they are only read.
    int Send(const char* data, int length);
    int Send(const char* data, int length, int& sent);
    // The same sends of a byte view: a std::string, std::string_view or
    // literal as it is, or `length` bytes from `data` (a
    // std::vector<std::byte>'s data() and size()), `sent` counting as a
    // size_t. A length beyond INT_MAX, more than one call takes, is refused
    // before any call, with "Winsock Error: 10022 from TCPSocket::Send"
    // (WSAEINVAL), and the connection is left as it was.
    int Send(std::string_view data);
    int Send(std::string_view data, std::size_t& sent);
    int Send(const std::byte* data, std::size_t length);
    int Send(const std::byte* data, std::size_t length, std::size_t& sent);
    // One receive call: ReceiveSucceeded, Disconnected (the peer closed) or ReceiveFailed.
    int Receive(Buffer buffer);
    // As Receive(buffer); `received` is how many bytes it put in the buffer
    // (0 unless ReceiveSucceeded).
    int Receive(Buffer buffer, int& received);
    // The same receives into `length` bytes at `buffer` (a
    // std::vector<std::byte>'s data() and size()); a length beyond INT_MAX
    // is refused before any call, with "Winsock Error: 10022 from
    // TCPSocket::Receive".
    int Receive(std::byte* buffer, std::size_t length);
    int Receive(std::byte* buffer, std::size_t length, std::size_t& received);
    // A whole message into `buffer` (as in the whole-message mode, which
    // this call uses whatever the mode), then `commit`, as ReceiveInto with
    // a commit: ReceiveSucceeded once the commit took it, Disconnected for a
    // peer that sent nothing (nothing then to commit), else ReceiveFailed
    // with the connection reset.
    int Receive(Buffer buffer, int& received, MessageCommit& commit);

    // Streams: a message of any length, at the same memory whatever its
    // length, between the connection and a file, pipe, device or socket of
    // the caller's. The bytes go without a copy through the program where
    // the system offers it (on Linux sendfile from a regular file and splice
    // through pipes, on Windows TransmitFile from a file), otherwise through
    // one buffer of at most 1 MiB.
    // Each wait for the network is bounded by the time limit. A failing
    // socket call is reported as in Send and Receive; a failing read or
    // write of the caller's handle is not (see StreamCount). `count.moved`
    // is how many bytes the system took (send) or were written (receive).

    // Sends the bytes of `source` from its position to its end (a file's
    // end, a pipe's writer closing): SendSucceeded or SendFailed. In the
    // whole-message mode it then ends the sending side and waits for the
    // peer's end, as Send does; a whole-message send that fails resets the
    // connection, so that the peer never takes part of it for all of it.
    int SendFrom(NativeHandle source, StreamCount& count);
    // Receives up to the peer's end, at most `most` bytes, writing each one
    // to `target` as it comes: ReceiveSucceeded (at least one byte),
    // Disconnected (the peer ended at once) or ReceiveFailed. A message
    // longer than `most` fails, with "Winsock Error: 10040 from
    // TCPSocket::Receive" once its first `most` bytes are written, and
    // resets the connection, as in the whole-message mode; so does a
    // target that fails.
    int ReceiveInto(NativeHandle target, long long most, StreamCount& count);
    // The same, each piece received into `piece` (a buffer of the caller's)
    // and handed to `sink`; a piece that the sink refuses ends the receive
    // as a target that fails does.
    int ReceiveEach(Buffer piece, MessageSink& sink, long long most, StreamCount& count);
    // The same, with a last step: once the whole message has come, and
    // before the connection is ended in order, `commit` (see
    // MessageCommit). Until it has taken the message every end of the
    // connection is a reset, a failure's, a time-out's, a refusing commit's
    // and the system's close of a process that ends by a signal or crashes
    // included, so the sender hears success only once the message is where
    // it goes. An empty message (Disconnected) is committed too. A commit
    // that refuses gives ReceiveFailed and `count.commitRefused`, with no
    // report line (the commit says why).
    int ReceiveInto(NativeHandle target, long long most, StreamCount& count, MessageCommit& commit);
    int ReceiveEach(Buffer piece, MessageSink& sink, long long most, StreamCount& count, MessageCommit& commit);

    // Shuts down the sending side: Disconnected or DisconnectFailed.
    int Disconnect();

    // SetTimeLimit (SocketOwner) bounds each wait of Connect, Send, Receive
    // and Listen: those of Send and Receive by time without progress.

    // In the whole-message mode (off by default) the end of a message is the
    // end of the sender's stream. Receive reads until the peer ends its
    // sending side or the buffer is full; a message longer than the buffer
    // fails (ReceiveFailed, the report "Winsock Error: 10040 from
    // TCPSocket::Receive", `received` the buffer's length) and resets the
    // connection, so that its sender learns of it. Send, after the whole
    // block, ends the sending side itself (no Disconnect is needed) and waits
    // for the peer's end and for the peer to have acknowledged every byte
    // and that end: both mean that the peer read to the end of the message
    // (SendSucceeded). A reset (10054: a peer that closed without reading
    // all), a time-out (10060: a peer that ended its side and holds the
    // rest unread) or any other failure is SendFailed, reported. Until it
    // succeeds the send has the connection reset on every close: its own
    // failure, and the system's close of a process that ends by a signal or
    // crashes; so no receiver takes a cut message for a whole one. What
    // stays unknowable: a peer whose system acknowledged the bytes and whose
    // program then threw them away.
    void SetWholeMessage(bool whole);

    // An observer (SocketOwner::SetObserver) hears where the name led, the
    // connection and the bytes moved. With one, a send hands the system at
    // most a quarter of a megabyte a call, so that progress shows while a big
    // block goes out.

protected:
    // An object for a connection that the system has already made (an
    // accepted one, or none yet: INVALID_SOCKET), of system family
    // `handleFamily`; it owns `handle` from now on.
    TCPSocket(SOCKET handle, int handleFamily);

    // Binds a fresh socket to the local address, if one is set, before it connects.
    bool BindBeforeConnect();
    // Connect for IPv6 and Either: each resolved address in turn.
    int ConnectToAny(const char* address, const char* service);

    LocalAddress localAddress;

private:
    int ReceiveWholeMessage(Buffer buffer, int& received);
    int ReceiveIntoTarget(NativeHandle target, long long most, StreamCount& count, MessageCommit* commit);
    int ReceiveEachPiece(Buffer piece, MessageSink& sink, long long most, StreamCount& count, MessageCommit* commit);
    // The last step of a whole-message send, once every byte is with the
    // system: end the sending side and wait for the peer's end (0), or
    // SOCKET_ERROR, the failing call's number in `error`.
    int FinishSentMessage(int& error);
    // Keeps the streamed receive's socket failure, if any (FirstFailure);
    // gives `result` back.
    int KeptStreamResult(int result, const StreamCount& count) noexcept;
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::TCPSocket;
#endif
