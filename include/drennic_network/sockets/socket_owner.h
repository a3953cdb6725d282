#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"
#include "drennic_network/sockets/address_family.h"
#include "drennic_network/sockets/transfer_observer.h"
#include "drennic_network/sockets/transfer_options.h"

#include "drennic_network/core/winsock_macros_set_aside.h"

namespace drennic {

// What every socket object of the layer holds: its handle, which it owns and
// closes at most once, its port, its settings (one TransferOptions) and the
// number of its first failure. TCPSocket and
// UDPSocket are made of it.
//
// A socket object is moved, never copied: the object moved to owns the
// handle from then on, and the one moved from holds INVALID_SOCKET, so that
// destroying it (or moving another socket into it) closes nothing.
// Threads: one object is used by one thread at a time.
class DRENNIC_API SocketOwner {
public:
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;

    // From now on the socket's waits for the network are bounded by
    // `milliseconds` without progress, and one that runs out fails with
    // WSAETIMEDOUT: a connect or an accept that has not come within the
    // limit; a receive once nothing has arrived for the whole limit; a send
    // (and a whole message's wait for the peer's end) once the peer has
    // acknowledged nothing more of what was sent for the whole limit, so a
    // slow transfer that moves is never cut. 0 (the default) or less: every
    // call blocks with no limit.
    void SetTimeLimit(int milliseconds) noexcept;

    // From now on the transfer's steps go to `observer` too; null (the
    // default) for none.
    void SetObserver(TransferObserver* transferObserver) noexcept;

    // The Winsock number of the first step that failed on this socket since
    // it was made (for a TCPConnection, since it took its connection): the
    // number of that step's report line, or of a failed UDP receive, which
    // has none. 0 while nothing has failed. The steps that fail after it
    // only because of it (the listen of a TCPListener whose bind failed,
    // every call on a socket that could not be made) leave it as it is, so
    // it names the cause.
    int FirstFailure() const noexcept;

protected:
    SocketOwner(int localPort, AddressFamily addressFamily) noexcept;
    // Closes the handle; not virtual, as no socket is destroyed through it.
    ~SocketOwner();

    // Takes the handle and the settings of `other`, which holds
    // INVALID_SOCKET after; the assignment closes the handle it held first.
    SocketOwner(SocketOwner&& other) noexcept;
    SocketOwner& operator=(SocketOwner&& other) noexcept;

    // Closes the handle unless it is closed already, and leaves
    // INVALID_SOCKET in it.
    void CloseSocketHandle() noexcept;

    // Keeps `error`, the number of a step that failed (and was reported, if
    // it is reported), unless an earlier failure is kept already.
    void KeepFailure(int error) noexcept;
    // Reports `error` with `label` and keeps it.
    void Fail(int error, const char* label);

    SOCKET socketHandle;
    // The local port of a socket that binds; a datagram sender's peer's port.
    int port;
    // Its settings: the time limit, the whole-message mode, the family, the
    // local address asked for and the observer.
    TransferOptions options;
    // The system family of socketHandle: AF_INET or AF_INET6.
    int handleFamily;
    // See FirstFailure.
    int firstFailure;
};

} // namespace drennic

#include "drennic_network/core/winsock_macros_restored.h"
