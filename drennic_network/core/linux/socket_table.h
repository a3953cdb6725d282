#pragma once

#include "drennic_network/core/socket_types.h"

namespace drennic {

// The system's descriptor of a socket the layer made, the table's key: every
// call on a socket reaches the system and the table with this one number.
inline int ToDescriptor(SOCKET s) {
    return static_cast<int>(s);
}

// What the layer knows of each socket it made, by descriptor, so that
// Winsock's behaviour costs no extra system call on the usual path. A
// socket's flags are set when the layer creates it (Socket, Accept), added to
// by Bind and Shutdown, and cleared when it is closed, so that a number the
// system hands out again starts with nothing of the socket before it.
// Threads: any, at once.
enum SocketFlag : unsigned char {
    TypeKnown = 1,
    StreamType = 2,
    // Bound by the layer, so Listen need not ask the system whether it is.
    BoundHere = 4,
    // Its sending side was shut down here: a later send fails with
    // WSAESHUTDOWN, where Linux says EPIPE for that and a vanished peer alike.
    SendingShutDown = 8,
};

unsigned char FlagsOf(int descriptor);
// A socket the layer has just made: its flags start afresh.
void StartSocketFlags(int descriptor, unsigned char flags);
void AddSocketFlags(int descriptor, unsigned char flags);
void ForgetSocket(int descriptor);
// What Winsock does when its last start-up ends: every socket the layer made
// and did not close is closed, and its number forgotten, so that a later
// Close of it cannot close whatever the system gave that number to.
void CloseEverySocket();

// The Winsock number of a failed send's errno, whatever call sent (send,
// sendto, sendfile, splice): EPIPE is WSAESHUTDOWN once the socket's sending
// side was shut down here and WSAECONNRESET otherwise; any other as
// WinsockNumberOfErrno gives it.
int SendFailureNumber(int descriptor, int errorNumber);

} // namespace drennic
