#pragma once

namespace drennic {

// Whether a start-up of the socket library (Startup) is in force: Winsock
// refuses every socket call with WSANOTINITIALISED while none is, and so does
// the layer, in its calls and its waits.
bool SocketLibraryStarted() noexcept;

// The failure of a call made while none is: SOCKET_ERROR, with
// WSANOTINITIALISED in `error` and as the thread's last error.
int FailNotStarted(int& error) noexcept;

} // namespace drennic
