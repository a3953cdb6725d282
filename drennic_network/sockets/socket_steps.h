#pragma once

#include "drennic_network/core/socket_api.h"

// The steps that every socket class takes in the same way. A failing call is
// reported with the caller's own label ("TCPSocket::BindSocket",
// "UDPSocket::BindSocket", ...) before anything else is done about it.

// socket(AF_INET, type, protocol): the new handle, or INVALID_SOCKET after the
// failure has been reported.
SOCKET CreateReportedSocket(int type, int protocol, const char* label);

// Binds `handle` to `port` (its low 16 bits) on all local addresses:
// BindSucceeded, or BindFailed after the failure has been reported.
int BindToAllAddresses(SOCKET handle, int port, const char* label);

// Closes `handle` unless it is INVALID_SOCKET and leaves INVALID_SOCKET in it,
// so that a handle is closed at most once.
void CloseSocketOnce(SOCKET& handle);
