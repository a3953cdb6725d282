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
    int sent = 0;
    return Send(address, port, data, length, isUdp, sent);
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp) {
    int received = 0;
    return Receive(port, buffer, length, isUdp, received);
}

void DrennicNetworkProvider::SetObserver(TransferObserver* transferObserver) {
    observer = transferObserver;
}

bool DrennicNetworkProvider::ResolveIPv4Address(const char* name, char* address, int length) {
    if (!UDPSocket::ResolveAddress(name, address, length)) {
        return false;
    }
    if (observer != nullptr) {
        observer->Resolved(name, address);
    }
    return true;
}

int DrennicNetworkProvider::Send(const char* address, int port, char* data, int length, bool isUdp, int& sent) {
    sent = 0;
    Buffer dataToSend(data, length);
    if (isUdp) {
        UDPSocket clientSocket(port);
        return clientSocket.Send(address, dataToSend, sent);
    }

    TCPSocket clientSocket(port);
    clientSocket.SetTimeLimit(timeLimit);
    clientSocket.SetObserver(observer);
    int connectResult = clientSocket.Connect(address, port);
    if (connectResult != ConnectSucceeded) {
        return connectResult;
    }
    int sendResult = clientSocket.Send(dataToSend, sent);
    clientSocket.Disconnect();
    return sendResult;
}

int DrennicNetworkProvider::Receive(int port, char* buffer, int length, bool isUdp, int& received) {
    received = 0;
    Buffer dataToReceive(buffer, length);
    if (isUdp) {
        UDPSocket serverSocket(port);
        serverSocket.SetTimeLimit(timeLimit);
        serverSocket.SetObserver(observer);
        if (serverSocket.BindSocket() == BindFailed) {
            return BindFailed;
        }
        return serverSocket.Receive(dataToReceive, received);
    }

    TCPListener serverSocket(port);
    serverSocket.SetTimeLimit(timeLimit);
    serverSocket.SetObserver(observer);
    if (!serverSocket.Listen()) {
        return ReceiveFailed;
    }
    return serverSocket.Receive(dataToReceive, received);
}
