// Winsock's calls over the BSD socket calls; the contract is written at the
// top of core/socket_ops.h. Each failure's errno is translated once, here,
// into the Winsock number that the call gives back.

#include "drennic_network/core/linux/errno_translation.h"
#include "drennic_network/core/linux/socket_table.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/socket_ops.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace drennic {
namespace socket_ops {

namespace {

int Succeed(int result, int& error) {
    error = 0;
    return result;
}

bool IsStreamSocket(int descriptor) {
    unsigned char flags = FlagsOf(descriptor);
    if ((flags & TypeKnown) != 0) {
        return (flags & StreamType) != 0;
    }
    int type = 0;
    socklen_t length = sizeof(type);
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Linux lets listen pick a port for a socket that was never bound; Winsock
// refuses it with WSAEINVAL.
bool IsUnboundInternetSocket(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    if (address.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(address).sin_port == 0;
    }
    if (address.ss_family == AF_INET6) {
        return reinterpret_cast<const sockaddr_in6&>(address).sin6_port == 0;
    }
    return false;
}

// One receive for Receive and ReceiveFrom alike, through recvmsg so that a
// datagram cut short by the buffer is seen and failed with WSAEMSGSIZE, as
// Winsock does.
int ReceiveMessage(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (length < 0) {
        return Fail(WSAEFAULT, error);
    }
    iovec part{data, static_cast<std::size_t>(length)};
    msghdr message{};
    if (from != nullptr && fromLength != nullptr) {
        message.msg_name = from;
        message.msg_namelen = static_cast<socklen_t>(*fromLength);
    }
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received = ::recvmsg(ToDescriptor(s), &message, flags);
    if (received < 0) {
        return FailWithErrno(error);
    }
    if (from != nullptr && fromLength != nullptr) {
        *fromLength = static_cast<int>(message.msg_namelen);
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        return Fail(WSAEMSGSIZE, error);
    }
    return Succeed(static_cast<int>(received), error);
}

// Never SIGPIPE: a send to a peer that has gone fails as a call, as on Windows.
int SendResult(SOCKET s, ssize_t sent, int& error) {
    if (sent >= 0) {
        return Succeed(static_cast<int>(sent), error);
    }
    return Fail(SendFailureNumber(ToDescriptor(s), errno), error);
}

} // namespace

SOCKET Socket(int family, int type, int protocol, int& error) {
    if (!SocketLibraryStarted()) {
        FailNotStarted(error);
        return INVALID_SOCKET;
    }
    int descriptor = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        FailWithErrno(error);
        return INVALID_SOCKET;
    }
    const int baseType = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    StartSocketFlags(descriptor, static_cast<unsigned char>(TypeKnown | (baseType == SOCK_STREAM ? StreamType : 0)));
    error = 0;
    return static_cast<SOCKET>(descriptor);
}

int Close(SOCKET s, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    ForgetSocket(ToDescriptor(s));
    return ::close(ToDescriptor(s)) == 0 ? Succeed(0, error) : FailWithErrno(error);
}

// Windows lets a stream socket bind to a port whose last connection is still
// in TIME_WAIT; on Linux that takes SO_REUSEADDR before the bind, which
// accepted sockets inherit. Datagram sockets never get it: there it would let
// a second socket share a held port.
int Bind(SOCKET s, const sockaddr* name, int nameLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    int descriptor = ToDescriptor(s);
    if (IsStreamSocket(descriptor)) {
        int enable = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    }
    if (::bind(descriptor, name, static_cast<socklen_t>(nameLength)) != 0) {
        return FailWithErrno(error);
    }
    AddSocketFlags(descriptor, BoundHere);
    return Succeed(0, error);
}

int Listen(SOCKET s, int backlog, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    int descriptor = ToDescriptor(s);
    if ((FlagsOf(descriptor) & BoundHere) == 0 && IsUnboundInternetSocket(descriptor)) {
        return Fail(WSAEINVAL, error);
    }
    return ::listen(descriptor, backlog) == 0 ? Succeed(0, error) : FailWithErrno(error);
}

SOCKET Accept(SOCKET s, sockaddr* address, int* addressLength, int& error) {
    if (!SocketLibraryStarted()) {
        FailNotStarted(error);
        return INVALID_SOCKET;
    }
    socklen_t length = addressLength != nullptr ? static_cast<socklen_t>(*addressLength) : 0;
    int accepted = ::accept4(ToDescriptor(s), address, addressLength != nullptr ? &length : nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
        FailWithErrno(error);
        return INVALID_SOCKET;
    }
    StartSocketFlags(accepted, TypeKnown | StreamType);
    if (addressLength != nullptr) {
        *addressLength = static_cast<int>(length);
    }
    error = 0;
    return static_cast<SOCKET>(accepted);
}

int StopSynRetriesToLoopback(SOCKET, const sockaddr*, int, int& error) {
    return Succeed(0, error);
}

// A non-blocking connect that has begun says EINPROGRESS here and
// WSAEWOULDBLOCK in Winsock.
int Connect(SOCKET s, const sockaddr* name, int nameLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (::connect(ToDescriptor(s), name, static_cast<socklen_t>(nameLength)) == 0) {
        return Succeed(0, error);
    }
    return errno == EINPROGRESS ? Fail(WSAEWOULDBLOCK, error) : FailWithErrno(error);
}

int Send(SOCKET s, const char* data, int length, int flags, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (length < 0) {
        return Fail(WSAEINVAL, error);
    }
    ssize_t sent = ::send(ToDescriptor(s), static_cast<const void*>(data), static_cast<std::size_t>(length),
                          flags | MSG_NOSIGNAL);
    return SendResult(s, sent, error);
}

int Receive(SOCKET s, char* data, int length, int flags, int& error) {
    return ReceiveMessage(s, data, length, flags, nullptr, nullptr, error);
}

int SendTo(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (length < 0) {
        return Fail(WSAEINVAL, error);
    }
    ssize_t sent = ::sendto(ToDescriptor(s), static_cast<const void*>(data), static_cast<std::size_t>(length),
                            flags | MSG_NOSIGNAL, to, static_cast<socklen_t>(toLength));
    return SendResult(s, sent, error);
}

int ReceiveFrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength, int& error) {
    return ReceiveMessage(s, data, length, flags, from, fromLength, error);
}

int Shutdown(SOCKET s, int how, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (::shutdown(ToDescriptor(s), how) != 0) {
        return FailWithErrno(error);
    }
    if (how == SD_SEND || how == SD_BOTH) {
        AddSocketFlags(ToDescriptor(s), SendingShutDown);
    }
    return Succeed(0, error);
}

int GetSocketName(SOCKET s, sockaddr* name, int* nameLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (nameLength == nullptr) {
        return Fail(WSAEFAULT, error);
    }
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (::getsockname(ToDescriptor(s), name, &length) != 0) {
        return FailWithErrno(error);
    }
    *nameLength = static_cast<int>(length);
    return Succeed(0, error);
}

int GetPeerName(SOCKET s, sockaddr* name, int* nameLength, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (nameLength == nullptr) {
        return Fail(WSAEFAULT, error);
    }
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (::getpeername(ToDescriptor(s), name, &length) != 0) {
        return FailWithErrno(error);
    }
    *nameLength = static_cast<int>(length);
    return Succeed(0, error);
}

int SetOption(SOCKET s, int level, int name, const char* value, int length, int& error) {
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    if (length < 0) {
        return Fail(WSAEFAULT, error);
    }
    return ::setsockopt(ToDescriptor(s), level, name, static_cast<const void*>(value), static_cast<socklen_t>(length))
                   == 0
               ? Succeed(0, error)
               : FailWithErrno(error);
}

} // namespace socket_ops
} // namespace drennic
