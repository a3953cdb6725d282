// The send queue over SIOCOUTQ, with TCP_INFO for the connection's state.

#include "drennic_network/core/send_queue.h"
#include "drennic_network/core/posix/startup_state.h"

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

int Fail(int errorNumber) {
    errno = errorNumber;
    return SOCKET_ERROR;
}

} // namespace

int GetUnacknowledgedBytes(SOCKET s, long long& bytes) {
    bytes = 0;
    if (!SocketLibraryStarted()) {
        return Fail(WSANOTINITIALISED);
    }
    const int descriptor = static_cast<int>(s);
    tcp_info info{};
    socklen_t infoLength = sizeof(info);
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0) {
        return SOCKET_ERROR;
    }
    int queued = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &queued) != 0) {
        return SOCKET_ERROR;
    }
    bytes = queued;
    // A connection that has closed with bytes still queued was reset (or
    // timed out): they will never be acknowledged. A closed one with none
    // queued ended in order.
    if (queued > 0 && info.tcpi_state == TCP_CLOSE) {
        int error = 0;
        socklen_t errorLength = sizeof(error);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error == 0) {
            error = ECONNRESET;
        }
        return Fail(error);
    }
    return 0;
}
