// The layer's socket calls over Winsock itself: each gives back the number
// that WSAGetLastError has for its failure, which also stays the thread's last
// error.

#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_error_list.h"

#include <mstcpip.h>

#include <cstring>
#include <type_traits>

namespace drennic {
namespace socket_ops {

static_assert(std::is_same<drennic::SOCKET, ::SOCKET>::value, "the layer's SOCKET is Winsock's");

// The names and meanings are listed by number; each is the number Winsock's
// headers give that name.
#define DRENNIC_SAME_AS_WINSOCK(number, name, errnos, condition, meaning)                                              \
    static_assert(name == number, #name " is Winsock's number");
DRENNIC_WINSOCK_ERRORS(DRENNIC_SAME_AS_WINSOCK)
#undef DRENNIC_SAME_AS_WINSOCK

namespace {

int Outcome(int result, int& error) {
    error = result == SOCKET_ERROR ? WSAGetLastError() : 0;
    return result;
}

SOCKET Outcome(SOCKET result, int& error) {
    error = result == INVALID_SOCKET ? WSAGetLastError() : 0;
    return result;
}

// mstcpip.h's SIO_TCP_INITIAL_RTO and its argument, given here for the
// MinGW-w64 headers that lack them.
constexpr DWORD initialRetransmissionTimeout = 0x98000011; // _WSAIOW(IOC_VENDOR, 17)
constexpr USHORT unspecifiedRoundTrip = 0xffff;            // TCP_INITIAL_RTO_UNSPECIFIED_RTT
constexpr UCHAR noSynRetransmissions = 0xfe;               // TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS
struct InitialRetransmission {
    USHORT roundTrip;
    UCHAR maxSynRetransmissions;
};
#if defined(SIO_TCP_INITIAL_RTO)
static_assert(SIO_TCP_INITIAL_RTO == initialRetransmissionTimeout, "SIO_TCP_INITIAL_RTO is mstcpip.h's");
static_assert(sizeof(InitialRetransmission) == sizeof(TCP_INITIAL_RTO_PARAMETERS), "the ioctl's argument");
#endif

bool IsLoopback(const sockaddr* peer, int peerLength) {
    if (peer == nullptr) {
        return false;
    }
    if (peer->sa_family == AF_INET && peerLength >= static_cast<int>(sizeof(sockaddr_in))) {
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr)[0] == 127;
    }
    if (peer->sa_family != AF_INET6 || peerLength < static_cast<int>(sizeof(sockaddr_in6))) {
        return false;
    }
    const unsigned char* bytes = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr.s6_addr;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, loopback, sizeof(loopback)) == 0
           || (std::memcmp(bytes, mappedPrefix, sizeof(mappedPrefix)) == 0 && bytes[12] == 127);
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

// A refusal of the option leaves the thread's last error as it was.
int Connect(SOCKET s, const sockaddr* name, int nameLength, int& error) {
    int before = ::WSAGetLastError();
    int optionError = 0;
    if (StopSynRetriesToLoopback(s, name, nameLength, optionError) == SOCKET_ERROR) {
        ::WSASetLastError(before);
    }
    return Outcome(::connect(s, name, nameLength), error);
}

int StopSynRetriesToLoopback(SOCKET s, const sockaddr* peer, int peerLength, int& error) {
    if (!IsLoopback(peer, peerLength)) {
        error = 0;
        return 0;
    }
    InitialRetransmission once{unspecifiedRoundTrip, noSynRetransmissions};
    DWORD returned = 0;
    if (::WSAIoctl(s, initialRetransmissionTimeout, &once, sizeof(once), nullptr, 0, &returned, nullptr, nullptr)
        == SOCKET_ERROR) {
        error = ::WSAGetLastError();
        return SOCKET_ERROR;
    }
    error = 0;
    return 1;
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
