// The layer's socket calls over Winsock itself: each gives back the number
// that WSAGetLastError has for its failure, which also stays the thread's last
// error.

#include "drennic_network/core/socket_ops.h"

#include <cstring>
#include <type_traits>

namespace drennic {
namespace socket_ops {

static_assert(std::is_same<drennic::SOCKET, ::SOCKET>::value, "the layer's SOCKET is Winsock's");

namespace {

int Outcome(int result, int& error) {
    error = result == SOCKET_ERROR ? WSAGetLastError() : 0;
    return result;
}

SOCKET Outcome(SOCKET result, int& error) {
    error = result == INVALID_SOCKET ? WSAGetLastError() : 0;
    return result;
}

// Copies text that may fill its source array without an ending zero, as
// far as `target` holds with one.
void CopyText(char* target, std::size_t targetSize, const char* source, std::size_t sourceSize) {
    std::size_t length = 0;
    while (length + 1 < targetSize && length < sourceSize && source[length] != '\0') {
        ++length;
    }
    std::memcpy(target, source, length);
    target[length] = '\0';
}

} // namespace

int Startup(WORD versionRequested, WSADATA& data, int& error) {
    ::WSADATA winsockData;
    error = ::WSAStartup(versionRequested, &winsockData);
    data = WSADATA{};
    if (error == 0) {
        data.wVersion = winsockData.wVersion;
        data.wHighVersion = winsockData.wHighVersion;
        CopyText(data.szDescription, sizeof(data.szDescription), winsockData.szDescription,
                 sizeof(winsockData.szDescription));
        CopyText(data.szSystemStatus, sizeof(data.szSystemStatus), winsockData.szSystemStatus,
                 sizeof(winsockData.szSystemStatus));
    }
    return error;
}

int Cleanup(int& error) {
    return Outcome(::WSACleanup(), error);
}

int LastError() {
    return ::WSAGetLastError();
}

void SetLastError(int error) {
    ::WSASetLastError(error);
}

// Not inherited by a process that the program starts, as a descriptor on
// Linux is closed on exec.
SOCKET Socket(int family, int type, int protocol, int& error) {
    return Outcome(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT),
                   error);
}

int Close(SOCKET s, int& error) {
    return Outcome(::closesocket(s), error);
}

int Bind(SOCKET s, const sockaddr* name, int nameLength, int& error) {
    return Outcome(::bind(s, name, nameLength), error);
}

int Listen(SOCKET s, int backlog, int& error) {
    return Outcome(::listen(s, backlog), error);
}

// An accepted socket takes its listener's inheritance, which is none.
SOCKET Accept(SOCKET s, sockaddr* address, int* addressLength, int& error) {
    return Outcome(::accept(s, address, addressLength), error);
}

int Connect(SOCKET s, const sockaddr* name, int nameLength, int& error) {
    return Outcome(::connect(s, name, nameLength), error);
}

int Send(SOCKET s, const char* data, int length, int flags, int& error) {
    return Outcome(::send(s, data, length, flags), error);
}

int Receive(SOCKET s, char* data, int length, int flags, int& error) {
    return Outcome(::recv(s, data, length, flags), error);
}

int SendTo(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength, int& error) {
    return Outcome(::sendto(s, data, length, flags, to, toLength), error);
}

int ReceiveFrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength, int& error) {
    return Outcome(::recvfrom(s, data, length, flags, from, fromLength), error);
}

int Shutdown(SOCKET s, int how, int& error) {
    return Outcome(::shutdown(s, how), error);
}

int GetSocketName(SOCKET s, sockaddr* name, int* nameLength, int& error) {
    return Outcome(::getsockname(s, name, nameLength), error);
}

int GetPeerName(SOCKET s, sockaddr* name, int* nameLength, int& error) {
    return Outcome(::getpeername(s, name, nameLength), error);
}

int SetOption(SOCKET s, int level, int name, const char* value, int length, int& error) {
    return Outcome(::setsockopt(s, level, name, value, length), error);
}

} // namespace socket_ops
} // namespace drennic
