/*
 * Gives test code Winsock-style functions that forward to drennic::socket_ops. The first three are
 * built on every platform, the rest only outside Windows, where the system has no Winsock of its
 * own. Error values that the operations hand back in a local variable are dropped; callers use the
 * return value and WSAGetLastError instead.
 */
#include "support/winsock_api.h"

namespace ops = drennic::socket_ops;

int WaitForSocket(drennic::SOCKET s, SocketWait wait, int milliseconds) {
    int error = 0;
    return ops::Wait(s, wait, milliseconds, error);
}

int SetSocketBlocking(drennic::SOCKET s, bool blocking) {
    int error = 0;
    return ops::SetBlocking(s, blocking, error);
}

int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result) {
    int error = 0;
    return ops::GetAddressInfo(nodeName, serviceName, hints, result, error);
}

#if !defined(_WIN32)

int WSAStartup(WORD versionRequested, WSADATA* data) {
    int error = 0;
    // Startup takes the data by reference, so a null pointer has to be turned away before it is
    // dereferenced.
    return data == nullptr ? WSAEFAULT : ops::Startup(versionRequested, *data, error);
}

// EveryStartupEnded calls this until the result is not 0 and counts the zeros as start-ups ended.
int WSACleanup() {
    int error = 0;
    return ops::Cleanup(error);
}

int WSAGetLastError() {
    return ops::LastError();
}

// Together with WSAGetLastError this lets a helper save the error and put it back, as
// OutputCapture does around its own set-up.
void WSASetLastError(int error) {
    ops::SetLastError(error);
}

SOCKET socket(int family, int type, int protocol) {
    int error = 0;
    return ops::Socket(family, type, protocol, error);
}

int closesocket(SOCKET s) {
    int error = 0;
    return ops::Close(s, error);
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    int error = 0;
    return ops::Bind(s, name, nameLength, error);
}

int listen(SOCKET s, int backlog) {
    int error = 0;
    return ops::Listen(s, backlog, error);
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    int error = 0;
    return ops::Accept(s, address, addressLength, error);
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    int error = 0;
    return ops::Connect(s, name, nameLength, error);
}

int send(SOCKET s, const char* data, int length, int flags) {
    int error = 0;
    return ops::Send(s, data, length, flags, error);
}

// ReceiveUntilClosed stops at 0 or less, so a count above 0 has to mean bytes stored in `data`.
int recv(SOCKET s, char* data, int length, int flags) {
    int error = 0;
    return ops::Receive(s, data, length, flags, error);
}

// The const char* and int parameters set this overload apart from the system's sendto, which takes
// const void* and a size_t; BroadcastRefusal casts its arguments to reach that one.
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength) {
    int error = 0;
    return ops::SendTo(s, data, length, flags, to, toLength, error);
}

int recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength) {
    int error = 0;
    return ops::ReceiveFrom(s, data, length, flags, from, fromLength, error);
}

int shutdown(SOCKET s, int how) {
    int error = 0;
    return ops::Shutdown(s, how, error);
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    int error = 0;
    return ops::GetSocketName(s, name, nameLength, error);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
    int error = 0;
    return ops::SetOption(s, level, name, value, length, error);
}

#endif
