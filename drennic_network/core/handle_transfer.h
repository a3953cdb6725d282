#pragma once

#include "drennic_network/core/native_handle.h"
#include "drennic_network/core/socket_types.h"

#include <memory>

namespace drennic {

// Moves bytes between a stream socket and a native handle, one step at a
// time, without copying them through the program where the system offers
// that: on Linux sendfile from a regular file, splice from a pipe, and splice
// into a pipe, or through a pipe of its own into a file or device; on Windows
// TransmitFile from a file. Elsewhere, and wherever the system refuses those,
// through one buffer of at most 1 MiB that every step reuses. Memory stays
// the same whatever the number of bytes.
//
// Every step returns the bytes it moved (above 0); 0 at the end (the
// source's end for a send, the peer's for a receive); or SOCKET_ERROR (-1).
// After SOCKET_ERROR either the socket call failed, its Winsock number in
// `error` and left as the thread's last error (WSAEWOULDBLOCK: a
// non-blocking socket has no room or no data now, and a later step goes on
// where this one stopped), or the handle's read or write failed, `error`
// then 0 and HandleError() the system's number for it (errno on POSIX,
// GetLastError on Windows), which no Winsock number names.
//
// A step that writes to a socket or a pipe whose reader has gone fails as a
// call; the process is never signalled.
//
// Threads: one object is used by one thread at a time.
class HandleTransfer {
public:
    HandleTransfer();
    ~HandleTransfer();

    HandleTransfer(const HandleTransfer&) = delete;
    HandleTransfer& operator=(const HandleTransfer&) = delete;

    // Sends at most `most` bytes of `source`, from its current position, to
    // `s`. With `socketBlocks` false the socket is not blocking (a time
    // limit is in force), and no step waits inside a system call for it.
    long long SendStep(SOCKET s, NativeHandle source, long long most, bool socketBlocks, int& error);

    // Receives at most `most` bytes from `s` and writes every one of them to
    // `target`, at its current position.
    long long ReceiveStep(SOCKET s, NativeHandle target, long long most, int& error);

    // The system's number for the handle's failed read or write in the last
    // step; 0 when the last step's failure, if any, was the socket's.
    int HandleError() const noexcept;

    // The bytes from the current position of `source` to its end when it is a
    // regular file; -1 for anything else (a pipe, a terminal, a socket).
    static long long LengthToEnd(NativeHandle source);

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::HandleTransfer;
#endif
