// The send queue over SIOCOUTQ, with TCP_INFO for the connection's state
// and for the bytes acknowledged.

#include "drennic_network/core/linux/errno_translation.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/linux/socket_table.h"
#include "drennic_network/core/socket_ops.h"

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace drennic {
namespace socket_ops {

namespace {

// The C library's tcp_info stops short of what Linux 4.1 and later add
// after it; these are the first of those fields, in the kernel's order.
struct TcpInfoWithAcknowledged {
    tcp_info known;
    std::uint64_t pacingRate;
    std::uint64_t maxPacingRate;
    std::uint64_t bytesAcknowledged;
};

} // namespace

int GetUnacknowledgedBytes(SOCKET s, long long& bytes, int& error) {
    bytes = 0;
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    const int descriptor = ToDescriptor(s);
    tcp_info info{};
    socklen_t infoLength = sizeof(info);
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0) {
        return FailWithErrno(error);
    }
    int queued = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &queued) != 0) {
        return FailWithErrno(error);
    }
    bytes = queued;
    // A connection that has closed with bytes still queued was reset (or
    // timed out): they will never be acknowledged. A closed one with none
    // queued ended in order.
    if (queued > 0 && info.tcpi_state == TCP_CLOSE) {
        int failure = 0;
        socklen_t failureLength = sizeof(failure);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &failureLength) != 0 || failure == 0) {
            failure = ECONNRESET;
        }
        return Fail(WinsockNumberOfErrno(failure), error);
    }
    error = 0;
    return 0;
}

int GetAcknowledgedBytes(SOCKET s, long long& bytes, int& error) {
    bytes = 0;
    if (!SocketLibraryStarted()) {
        return FailNotStarted(error);
    }
    TcpInfoWithAcknowledged info{};
    socklen_t infoLength = sizeof(info);
    if (::getsockopt(ToDescriptor(s), IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0) {
        return FailWithErrno(error);
    }
    // An older kernel gives less, and has no count to give.
    if (infoLength < offsetof(TcpInfoWithAcknowledged, bytesAcknowledged) + sizeof(info.bytesAcknowledged)) {
        return Fail(WSAEOPNOTSUPP, error);
    }
    bytes = static_cast<long long>(info.bytesAcknowledged);
    error = 0;
    return 0;
}

} // namespace socket_ops
} // namespace drennic
