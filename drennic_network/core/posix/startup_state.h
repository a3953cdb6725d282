#pragma once

// Whether a start-up of the socket library (WSAStartup) is in force: Winsock
// refuses every socket call with WSANOTINITIALISED while none is, and so does
// this layer, in core/posix/socket_api_posix.cpp and its waits.
bool SocketLibraryStarted() noexcept;
