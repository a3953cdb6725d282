#include "support/loopback_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    // Port and address are stored in network byte order; port 0 makes a later bind pick a free
    // port.
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int LocalPort(SOCKET s) {
    // Room for an IPv6 socket's address too: Winsock fails a smaller buffer.
    sockaddr_storage address;
    std::memset(&address, 0, sizeof(address));
    int length = static_cast<int>(sizeof(address));
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR) {
        return -1;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

int FreePort(int socketType) {
    RawSocket probe(socket(AF_INET, socketType, 0));
    sockaddr_in address = LoopbackAddress(0);
    // The wildcard address has the system pick a port that is free on the host's other IPv4
    // addresses too, not just on 127.0.0.1.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!probe.IsValid()
        || bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))) != 0) {
        return -1;
    }
    // The probe closes on return, so the port is free again but not reserved for the caller.
    return LocalPort(probe.Get());
}

RawSocket BindOnLoopback(int socketType, int& port) {
    RawSocket bound(socket(AF_INET, socketType, 0));
    sockaddr_in address = LoopbackAddress(0);
    if (!bound.IsValid()
        || bind(bound.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))) != 0) {
        port = -1;
        return RawSocket();
    }
    port = LocalPort(bound.Get());
    return bound;
}

RawSocket ListenOnLoopback(int& port) {
    RawSocket listener = BindOnLoopback(SOCK_STREAM, port);
    // The backlog lets a client's connect complete before accept is called, so one thread can do
    // both in turn.
    if (!listener.IsValid() || listen(listener.Get(), 16) != 0) {
        port = -1;
        return RawSocket();
    }
    return listener;
}

int ConnectOnce(int port, RawSocket& client) {
    // The assignment closes a socket that `client` still held; this comes before connect, so that
    // close cannot overwrite the error read below.
    client = RawSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = LoopbackAddress(port);
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))) == 0) {
        return 0;
    }
    return WSAGetLastError();
}

int ConnectOnce(int port) {
    RawSocket client;
    return ConnectOnce(port, client);
}

RawSocket ConnectWithRetry(int port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    sockaddr_in address = LoopbackAddress(port);
    // With the default limit the deadline ends the loop: 10000 pauses of 2 ms alone would take 20
    // s, against 10 s. Each pass makes a new socket, because one whose connect failed cannot
    // portably be used again.
    for (int attempt = 0; attempt < 10000 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!client.IsValid()) {
            return RawSocket();
        }
        if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address)))
            == 0) {
            return client;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return RawSocket();
}

RawSocket AcceptOne(const RawSocket& listener) {
    return RawSocket(accept(listener.Get(), nullptr, nullptr));
}

void Connect(LoopbackConnection& connection) {
    int port = 0;
    connection.listener = ListenOnLoopback(port);
    ASSERT_TRUE(connection.listener.IsValid());
    connection.client = ConnectWithRetry(port);
    ASSERT_TRUE(connection.client.IsValid());
    connection.server = AcceptOne(connection.listener);
    ASSERT_TRUE(connection.server.IsValid());
}

std::string ReceiveUntilClosed(SOCKET s) {
    std::string received;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        int count = recv(s, chunk.data(), static_cast<int>(chunk.size()), 0);
        // 0 is the peer's orderly end and a negative count an error; both return what arrived
        // before, so the caller cannot tell them apart.
        if (count <= 0) {
            return received;
        }
        received.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

std::string ReceiveSlowlyUntilClosed(SOCKET s) {
    std::string received;
    char chunk[8192];
    for (;;) {
        int count = recv(s, chunk, static_cast<int>(sizeof(chunk)), 0);
        if (count <= 0) {
            return received;
        }
        received.append(chunk, static_cast<std::size_t>(count));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CloseWithReset(RawSocket& s) {
    linger immediate;
    immediate.l_onoff = 1;
    // Lingering for zero seconds makes close drop unsent data and send a reset, so the option has
    // to be set before Close.
    immediate.l_linger = 0;
    setsockopt(s.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&immediate),
               static_cast<int>(sizeof(immediate)));
    s.Close();
}

bool SendDatagram(int port, const std::string& bytes) {
    RawSocket sender(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address = LoopbackAddress(port);
    return sender.IsValid()
           && sendto(sender.Get(), bytes.data(), static_cast<int>(bytes.size()), 0,
                     reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address)))
                  == static_cast<int>(bytes.size());
}

bool SendUntilTaken(const std::future<int>& receiver, const std::function<bool()>& sendOne) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int attempt = 0; attempt < 500 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (!sendOne()) {
            return false;
        }
        // The wait doubles as the pause between sends: 500 waits of 20 ms make 10 s, the same
        // bound as the deadline. The future must come from a running task, since a deferred one
        // never reports ready here.
        if (receiver.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            return true;
        }
    }
    return false;
}

std::string ReceiveDatagram(SOCKET s) {
    // 65536 bytes exceed the largest UDP payload over IPv4, 65507, so no datagram is cut short.
    std::vector<char> datagram(64 * 1024);
    int count = recv(s, datagram.data(), static_cast<int>(datagram.size()), 0);
    // An empty datagram and a failed receive both give an empty string.
    return count < 0 ? std::string() : std::string(datagram.data(), static_cast<std::size_t>(count));
}

RawSocket BindWithoutListening(int& port) {
    return BindOnLoopback(SOCK_STREAM, port);
}

void LimitReceiveWait(SOCKET s, int seconds) {
#if defined(_WIN32)
    // Winsock takes this limit in milliseconds, so 10 becomes 10000; other systems take a timeval.
    DWORD limit = static_cast<DWORD>(seconds) * 1000;
#else
    timeval limit{seconds, 0};
#endif
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), static_cast<int>(sizeof(limit)));
}
