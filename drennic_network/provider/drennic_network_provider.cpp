#include "drennic_network/provider/drennic_network_provider.h"

#include "drennic_network/core/buffer.h"
#include "drennic_network/core/network_core.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/tcp_listener.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "drennic_network/sockets/udp_socket.h"

DrennicNetworkProvider networkProvider;

DrennicNetworkProvider::~DrennicNetworkProvider() {
    Shutdown();
}

void DrennicNetworkProvider::Initialize() {
    NetworkCore::GetInstance()->Startup();
}

void DrennicNetworkProvider::Shutdown() {
    NetworkCore::GetInstance()->Cleanup();
}

void DrennicNetworkProvider::SetTimeLimit(int milliseconds) {
    timeLimit = milliseconds > 0 ? milliseconds : 0;
}

int DrennicNetworkProvider::Send(const char* address, int port, char* data, int length, bool isUdp) {
    Buffer dataToSend(data, length);
    if (isUdp) {
        UDPSocket clientSocket(port);
        return clientSocket.Send(address, dataToSend);
    }

    TCPSocket clientSocket(port);
    clientSocket.SetTimeLimit(timeLimit);
    int connectResult = clientSocket.Connect(address, port);
    if (connectResult != ConnectSucceeded) {
        return connectResult;
    }
    int sendResult = clientSocket.Send(dataToSend);
    clientSocket.Disconnect();
    return sendResult;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp) {
    Buffer dataToReceive(buffer, length);
    if (isUdp) {
        UDPSocket serverSocket(port);
        serverSocket.SetTimeLimit(timeLimit);
        if (serverSocket.BindSocket() == BindFailed) {
            return BindFailed;
        }
        return serverSocket.Receive(dataToReceive);
    }

    TCPListener serverSocket(port);
    serverSocket.SetTimeLimit(timeLimit);
    if (!serverSocket.Listen()) {
        return ReceiveFailed;
    }
    return serverSocket.Receive(dataToReceive);
}
