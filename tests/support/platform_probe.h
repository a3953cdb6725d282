#pragma once

// What a test asks of the system it runs on, apart from the layer.

#include "support/winsock_api.h"

// Asking an option works on any open socket, bound or not, and on nothing else.
bool IsOpenSocket(SOCKET s);

// Whether `s` is a stream socket that listens (it has passed listen).
bool IsListening(SOCKET s);

// True for the Windows build running under Wine, whose Winsock differs from
// Windows' in a few answers.
bool RunningUnderWine();

// How many descriptors the process has open, or -1 where that is not counted.
int OpenDescriptorCount();

// The Winsock code with which this host refuses a datagram to the broadcast
// address from a socket without broadcast permission, asked of the system
// itself: WSAEACCES where a route leads there, WSAENETUNREACH on a host with
// only loopback.
int BroadcastRefusal();
