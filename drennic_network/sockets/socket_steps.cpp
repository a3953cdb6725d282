#include "drennic_network/sockets/socket_steps.h"

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/socket_address.h"

SOCKET CreateReportedSocket(int type, int protocol, const char* label) {
    SOCKET handle = socket(AF_INET, type, protocol);
    if (handle == INVALID_SOCKET) {
        NetworkCore::GetInstance()->ReportError(label);
    }
    return handle;
}

int BindToAllAddresses(SOCKET handle, int port, const char* label) {
    sockaddr_in server = MakeIPv4Address(htonl(INADDR_ANY), port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&server), static_cast<int>(sizeof(server))) == SOCKET_ERROR) {
        NetworkCore::GetInstance()->ReportError(label);
        return BindFailed;
    }
    return BindSucceeded;
}

void CloseSocketOnce(SOCKET& handle) {
    if (handle != INVALID_SOCKET) {
        closesocket(handle);
        handle = INVALID_SOCKET;
    }
}

int WaitWithinTimeLimit(SOCKET handle, SocketWait wait, int timeLimit) {
    return timeLimit == 0 ? 0 : WaitForSocket(handle, wait, timeLimit);
}

int StartCallsUnderTimeLimit(SOCKET handle, int timeLimit) {
    return timeLimit == 0 ? 0 : SetSocketBlocking(handle, false);
}

int EndCallsUnderTimeLimit(SOCKET handle, int timeLimit) {
    return timeLimit == 0 ? 0 : SetSocketBlocking(handle, true);
}

bool ReadyAfterWouldBlock(SOCKET handle, SocketWait wait, int timeLimit) {
    return timeLimit != 0 && WSAGetLastError() == WSAEWOULDBLOCK && WaitForSocket(handle, wait, timeLimit) == 0;
}
