// The send queue over SIO_TCP_INFO (Windows 10 version 1703 and later), and
// under Wine, which has no SIO_TCP_INFO, over the host's send queue.

#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_failure.h"
#include "drennic_network/core/windows/host_send_queue.h"

namespace drennic {
namespace socket_ops {

namespace {

// TCP_INFO_v0, its request and the states it names, as Windows defines
// them (mstcpip.h); the SDK's headers show them only to builds that require
// that Windows version, and this one also runs where they are missing.
constexpr DWORD tcpInfoRequest = IOC_INOUT | IOC_VENDOR | 39;

enum TcpState : int {
    TcpClosed = 0,
    TcpFinWait1 = 5,
    TcpClosing = 8,
    TcpLastAck = 9,
};

struct TcpInfoVersion0 {
    int State;
    ULONG Mss;
    ULONG64 ConnectionTimeMs;
    BOOLEAN TimestampsEnabled;
    ULONG RttUs;
    ULONG MinRttUs;
    ULONG BytesInFlight;
    ULONG Cwnd;
    ULONG SndWnd;
    ULONG RcvWnd;
    ULONG RcvBuf;
    ULONG64 BytesOut;
    ULONG64 BytesIn;
    ULONG BytesReordered;
    ULONG BytesRetrans;
    ULONG FastRetrans;
    ULONG DupAcksIn;
    ULONG TimeoutEpisodes;
    UCHAR SynRetrans;
};

// The connection's TCP_INFO_v0: 0, or SOCKET_ERROR (WSAEOPNOTSUPP where
// the system has no SIO_TCP_INFO).
int QueryTcpInfo(SOCKET s, TcpInfoVersion0& info, int& error) {
    DWORD version = 0;
    DWORD returned = 0;
    if (::WSAIoctl(s, tcpInfoRequest, &version, sizeof(version), &info, sizeof(info), &returned, nullptr, nullptr)
        == SOCKET_ERROR) {
        const int failure = ::WSAGetLastError();
        // Not known to this system (or to Wine): it cannot tell.
        if (failure == WSAEINVAL || failure == WSAEOPNOTSUPP || failure == WSAENOPROTOOPT) {
            return Fail(WSAEOPNOTSUPP, error);
        }
        return Fail(failure, error);
    }
    return 0;
}

} // namespace

int GetUnacknowledgedBytes(SOCKET s, long long& bytes, int& error) {
    bytes = 0;
    TcpInfoVersion0 info{};
    if (QueryTcpInfo(s, info, error) == SOCKET_ERROR) {
        return SOCKET_ERROR;
    }
    bytes = info.BytesInFlight;
    switch (info.State) {
    case TcpFinWait1:
    case TcpClosing:
    case TcpLastAck:
        // The end is sent (or queued) but not acknowledged.
        bytes += 1;
        break;
    case TcpClosed:
        if (bytes > 0) {
            return Fail(WSAECONNRESET, error);
        }
        break;
    default: break;
    }
    error = 0;
    return 0;
}

int GetAcknowledgedBytes(SOCKET s, long long& bytes, int& error) {
    bytes = 0;
    TcpInfoVersion0 info{};
    if (QueryTcpInfo(s, info, error) == SOCKET_ERROR) {
        if (error != WSAEOPNOTSUPP) {
            return SOCKET_ERROR;
        }
        // Wine's socket is the host's, whose send queue is in the host's
        // table: what is unacknowledged, so the count falls as bytes are sent.
        long long unacknowledged = 0;
        if (!HostUnacknowledgedBytes(s, unacknowledged)) {
            return Fail(WSAEOPNOTSUPP, error);
        }
        bytes = -unacknowledged;
        error = 0;
        return 0;
    }
    // What went out, once each, and is no longer in flight. Whether or not
    // the system counts a retransmission among the bytes out, the count
    // grows only with what the peer acknowledges.
    bytes = static_cast<long long>(info.BytesOut) - static_cast<long long>(info.BytesRetrans)
            - static_cast<long long>(info.BytesInFlight);
    error = 0;
    return 0;
}

} // namespace socket_ops
} // namespace drennic
