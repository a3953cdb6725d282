#pragma once

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/export.h"
#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/local_address.h"
#include "drennic_network/sockets/socket_owner.h"
#include "drennic_network/sockets/transfer_options.h"

#include <cstddef>
#include <string_view>

namespace drennic {

// One datagram socket for the life of one transfer, IPv4 unless another
// address family is chosen: it either sends one datagram to `port` on an
// address, or binds to `port` and receives one. It moves (the object moved
// from holds INVALID_SOCKET) and is not copied: see SocketOwner.
//
// Threads: one object is used by one thread at a time; different objects, and
// ResolveAddress, may run on several threads at once.
class DRENNIC_API UDPSocket : public SocketOwner {
public:
    explicit UDPSocket(int port);
    // A socket of `family` (see address_family.h). Its Send takes the
    // address as numeric text of that family (or a name) and sends to the
    // first address it resolves to; for Either, a bound socket receives from
    // IPv4 and IPv6 senders alike.
    UDPSocket(int port, AddressFamily family);

    UDPSocket(UDPSocket&& other) noexcept = default;
    UDPSocket& operator=(UDPSocket&& other) noexcept = default;

    bool CreateSocket();
    // Binds to `port` on all local addresses, or on the local address alone
    // once one is set: BindSucceeded or BindFailed.
    int BindSocket();
    // From now on the socket speaks from `address` alone (numeric text, or a
    // name of this machine): BindSocket binds there, and Send binds there (a
    // port the system chooses) before it sends, to peers of that address's
    // family only. Checked against the socket's family (see
    // LocalAddress::Set); the socket becomes one of the address's family.
    // True, or false after the report "UDPSocket::SetLocalAddress".
    bool SetLocalAddress(const char* address);
    // All the settings at once: the time limit, the observer and, when
    // `options` names one, the local address (as SetLocalAddress; so true,
    // or false after its report). The family is the one the socket was made
    // of (give the constructor options.family); a datagram has no
    // whole-message mode.
    bool SetOptions(const TransferOptions& options);
    // Sends one datagram to dotted IPv4 `address` at `port`: SendSucceeded or
    // SendFailed. A negative length is refused before any call, with
    // WSAEINVAL (10022) in the report.
    int Send(const char* address, Buffer buffer);
    // As Send(address, buffer); `sent` is the datagram's length, or 0 if it failed.
    int Send(const char* address, Buffer buffer, int& sent);
    // The same sends of `length` bytes that the caller may not change: they
    // are only read.
    int Send(const char* address, const char* data, int length);
    int Send(const char* address, const char* data, int length, int& sent);
    // The same sends of a byte view (a std::string, std::string_view or
    // literal, or `length` bytes from `data`), `sent` counting as a size_t.
    // A length beyond INT_MAX is refused before any call, with
    // "Winsock Error: 10022 from UDPSocket::Send" (WSAEINVAL).
    int Send(const char* address, std::string_view data);
    int Send(const char* address, std::string_view data, std::size_t& sent);
    int Send(const char* address, const std::byte* data, std::size_t length);
    int Send(const char* address, const std::byte* data, std::size_t length, std::size_t& sent);
    // Zero-fills the buffer and receives one datagram into it:
    // ReceiveSucceeded, or ReceiveFailed without a report (a negative length,
    // or a null buffer with a positive one, fails so, and nothing is written).
    int Receive(Buffer buffer);
    // As Receive(buffer); `received` is how many bytes it put in the buffer:
    // the datagram's length, the buffer's length for a datagram too long for
    // it (ReceiveFailed, the buffer holding its first bytes), else 0.
    int Receive(Buffer buffer, int& received);
    // The same receives into `length` bytes at `buffer`; a length beyond
    // INT_MAX fails (ReceiveFailed, WSAEINVAL as FirstFailure) before any
    // call, without a report, as a negative length does.
    int Receive(std::byte* buffer, std::size_t length);
    int Receive(std::byte* buffer, std::size_t length, std::size_t& received);

    // Resolves `name` (a host name or dotted text) to its first IPv4 address
    // and writes that as dotted text, which Send takes, into `address`, of
    // `length` bytes (16 are always enough). False, with a report, when the
    // resolver fails; false, with none, when `length` is too small.
    static bool ResolveAddress(const char* name, char* address, int length);
    // The same for `family`: the first address of that family (of any, for
    // Either) as numeric text, which a Send of that family takes: dotted for
    // IPv4, the shortest form for IPv6 (::1, fd00::2, ...), with %N for a
    // scope. 57 bytes are always enough: INET6_ADDRSTRLEN (46) and a scope
    // of "%" and up to ten digits.
    static bool ResolveAddress(const char* name, char* address, int length, AddressFamily family);

    // SetTimeLimit (SocketOwner) bounds Receive's wait for a datagram; a
    // send never waits for the network. An observer hears the receive's
    // steps (bound, the datagram's sender).

private:
    // Send for IPv6 and Either: to the first address that `address` resolves to.
    int SendToFirst(const char* address, const char* data, int length, int& sent);

    LocalAddress localAddress;
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::UDPSocket;
#endif
