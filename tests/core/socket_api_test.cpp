// Real socket calls on loopback through the socket interface. Each failure must
// give Winsock's own number, the same on Linux (our stand-in) and on Windows,
// so that a report line reads the same on both.

#include "support/winsock_api.h"

#include "support/loopback_peer.h"
#include "support/platform_probe.h"
#include "support/raw_socket.h"
#include "support/startup_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

namespace {

int BindTo(SOCKET s, int port) {
    sockaddr_in address = LoopbackAddress(port);
    return bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address)));
}

// What a failing call gave back, and the last error read straight after it.
struct Outcome {
    int returned = 0;
    int error = 0;
};

Outcome Record(int returned) {
    Outcome outcome;
    outcome.returned = returned;
    outcome.error = WSAGetLastError();
    return outcome;
}

// Sends one byte at a time, a bounded number of times, until a send fails; a
// peer's reset may reach us only after our first send.
Outcome SendUntilFailure(SOCKET s) {
    const char byte = 'x';
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Outcome outcome;
    for (int attempt = 0; attempt < 1000 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        outcome = Record(send(s, &byte, 1, 0));
        if (outcome.returned == SOCKET_ERROR) {
            return outcome;
        }
        std::this_thread::yield();
    }
    return outcome;
}

void RefusedConnect(Outcome& outcome) {
    // A port bound and never listened on refuses connections, and nobody else
    // can take it while this socket holds it.
    RawSocket bound(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(bound.IsValid());
    ASSERT_EQ(BindTo(bound.Get(), 0), 0);
    RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(client.IsValid());
    sockaddr_in address = LoopbackAddress(LocalPort(bound.Get()));
    outcome = Record(
        connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address))));
}

void BindToListenersPort(Outcome& outcome) {
    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    RawSocket second(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(second.IsValid());
    outcome = Record(BindTo(second.Get(), port));
}

// Both sockets bind through the layer, so a reuse option set on datagram
// sockets would let the second share the port.
void BindToHeldDatagramPort(Outcome& outcome) {
    int port = 0;
    RawSocket first = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(first.IsValid());
    RawSocket second(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(second.IsValid());
    outcome = Record(BindTo(second.Get(), port));
}

void ListenNeverBound(Outcome& outcome) {
    RawSocket unbound(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(unbound.IsValid());
    outcome = Record(listen(unbound.Get(), 1));
}

void SendOnInvalidSocket(Outcome& outcome) {
    const char byte = 'x';
    outcome = Record(send(INVALID_SOCKET, &byte, 1, 0));
}

void ReceiveOnInvalidSocket(Outcome& outcome) {
    char byte = 0;
    outcome = Record(recv(INVALID_SOCKET, &byte, 1, 0));
}

void CloseInvalidSocket(Outcome& outcome) {
    outcome = Record(closesocket(INVALID_SOCKET));
}

void ReceiveOversizedDatagram(Outcome& outcome) {
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    LimitReceiveWait(receiver.Get(), 5);
    const std::string datagram = "0123456789abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(SendDatagram(port, datagram));
    char buffer[16];
    std::memset(buffer, 0, sizeof(buffer));
    sockaddr_in from;
    int fromLength = static_cast<int>(sizeof(from));
    outcome = Record(recvfrom(receiver.Get(), buffer, static_cast<int>(sizeof(buffer)), 0,
                              reinterpret_cast<sockaddr*>(&from), &fromLength));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), datagram.substr(0, sizeof(buffer)));
}

void SendToResetPeer(Outcome& outcome) {
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    CloseWithReset(connection.server);
    outcome = SendUntilFailure(connection.client.Get());
}

// The send after a failed one meets a connection that is already gone: on
// Linux that is the call that raises SIGPIPE unless the layer suppresses it,
// which would end this test program.
void SendAgainAfterPeerClosed(Outcome& outcome) {
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    connection.server.Close();
    ASSERT_EQ(SendUntilFailure(connection.client.Get()).returned, SOCKET_ERROR);
    const char byte = 'x';
    outcome = Record(send(connection.client.Get(), &byte, 1, 0));
}

// A negative length is the caller's mistake, and each call names it as
// Winsock does: a bad buffer to receive; to send, it depends on the
// program's width. Winsock takes the length as an unsigned count near 4 GiB.
// A 32-bit address space cannot hold such a block, so the length is an
// invalid argument. In a 64-bit program a stream send reads on until it
// meets memory that is not there, a bad buffer (under Wine a megabyte of the
// caller's memory reached the peer first), and a datagram is longer than a
// datagram can be. Linux refuses the length as 32-bit Windows does, and
// sends nothing.
#if defined(_WIN64)
constexpr int negativeSendLengthError = 10014;
constexpr int negativeDatagramLengthError = 10040;
#else
constexpr int negativeSendLengthError = 10022;
constexpr int negativeDatagramLengthError = 10022;
#endif

void SendNegativeLength(Outcome& outcome) {
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    const char byte = 'x';
    outcome = Record(send(connection.client.Get(), &byte, -1, 0));
}

void SendDatagramNegativeLength(Outcome& outcome) {
    int port = 0;
    RawSocket receiver = BindOnLoopback(SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.IsValid());
    RawSocket sender(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(sender.IsValid());
    sockaddr_in address = LoopbackAddress(port);
    const char byte = 'x';
    outcome = Record(sendto(sender.Get(), &byte, -1, 0, reinterpret_cast<const sockaddr*>(&address),
                            static_cast<int>(sizeof(address))));
}

void ReceiveNegativeLength(Outcome& outcome) {
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    char byte = 0;
    outcome = Record(recv(connection.server.Get(), &byte, -1, 0));
}

void SendAfterOwnShutdown(Outcome& outcome) {
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect(connection));
    ASSERT_EQ(shutdown(connection.client.Get(), SD_SEND), 0);
    const char byte = 'x';
    outcome = Record(send(connection.client.Get(), &byte, 1, 0));
}

void Resolve(const char* node, const char* service, Outcome& outcome) {
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: the resolver answers from this machine and asks no name
    // server, so the test sends nothing beyond loopback.
    hints.ai_flags = AI_NUMERICHOST;
    PADDRINFOA result = nullptr;
    outcome = Record(GetAddressInfo(node, service, &hints, &result));
    if (result != nullptr) {
        freeaddrinfo(result);
    }
}

void ResolveUnknownHost(Outcome& outcome) {
    Resolve("no-such-host.invalid", "80", outcome);
}

// Letters beyond ASCII reach the resolver (which finds no such name) on every
// build, rather than failing some other way on the way there.
void ResolveUtf8Name(Outcome& outcome) {
    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    PADDRINFOA result = nullptr;
    outcome = Record(GetAddressInfo("caf\xc3\xa9.invalid", "80", &hints, &result));
    if (result != nullptr) {
        freeaddrinfo(result);
    }
}

void ResolveBadService(Outcome& outcome) {
    Resolve("127.0.0.1", "notaport", outcome);
}

void CleanupWithNothingStarted(Outcome& outcome) {
    EveryStartupEnded nothingStarted;
    EXPECT_GE(nothingStarted.Ended(), 1) << "the test program starts the library once";
    outcome = Record(WSACleanup());
}

struct FailureCase {
    const char* name;
    void (*run)(Outcome&);
    int expectedReturn;
    int expectedError;
};

// Winsock's getaddrinfo returns the error it also sets as the last error.
const FailureCase failureCases[] = {
    {"RefusedConnect", RefusedConnect, SOCKET_ERROR, 10061},
    {"BindToListenersPort", BindToListenersPort, SOCKET_ERROR, 10048},
    {"BindToHeldDatagramPort", BindToHeldDatagramPort, SOCKET_ERROR, 10048},
    {"ListenNeverBound", ListenNeverBound, SOCKET_ERROR, 10022},
    {"SendOnInvalidSocket", SendOnInvalidSocket, SOCKET_ERROR, 10038},
    {"ReceiveOnInvalidSocket", ReceiveOnInvalidSocket, SOCKET_ERROR, 10038},
    {"CloseInvalidSocket", CloseInvalidSocket, SOCKET_ERROR, 10038},
    {"ReceiveOversizedDatagram", ReceiveOversizedDatagram, SOCKET_ERROR, 10040},
    {"SendToResetPeer", SendToResetPeer, SOCKET_ERROR, 10054},
    {"SendAgainAfterPeerClosed", SendAgainAfterPeerClosed, SOCKET_ERROR, 10054},
    {"SendAfterOwnShutdown", SendAfterOwnShutdown, SOCKET_ERROR, 10058},
    {"SendNegativeLength", SendNegativeLength, SOCKET_ERROR, negativeSendLengthError},
    {"SendDatagramNegativeLength", SendDatagramNegativeLength, SOCKET_ERROR, negativeDatagramLengthError},
    {"ReceiveNegativeLength", ReceiveNegativeLength, SOCKET_ERROR, 10014},
    {"ResolveUnknownHost", ResolveUnknownHost, 11001, 11001},
    {"ResolveBadService", ResolveBadService, 10109, 10109},
    {"ResolveUtf8Name", ResolveUtf8Name, 11001, 11001},
    {"CleanupWithNothingStarted", CleanupWithNothingStarted, SOCKET_ERROR, 10093},
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class SocketFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SocketFailure, GivesWinsocksErrorNumber) {
    const FailureCase& failure = GetParam();
    Outcome outcome;
    failure.run(outcome);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(outcome.returned, failure.expectedReturn);
    EXPECT_EQ(outcome.error, failure.expectedError);
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketFailure, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// A server that closes first leaves its port in TIME_WAIT. Windows lets a new
// stream socket bind there at once, so a server can be started again on the
// same port; the layer must too. (A port that a listener still holds is
// refused: see BindToListenersPort above.)
TEST(PortReuse, StreamSocketBindsToPortInTimeWait) {
    int port = 0;
    {
        LoopbackConnection connection;
        ASSERT_NO_FATAL_FAILURE(Connect(connection));
        port = LocalPort(connection.listener.Get());
        connection.listener.Close();
        connection.server.Close();
        // The client sees the server's end before closing its own, so the
        // server's side of the connection is left in TIME_WAIT.
        LimitReceiveWait(connection.client.Get(), 5);
        char byte = 0;
        ASSERT_EQ(recv(connection.client.Get(), &byte, 1, 0), 0);
        connection.client.Close();
    }

#if !defined(_WIN32)
    // Without the reuse option the port is refused, so the port really is in
    // TIME_WAIT and the bind below shows the layer's doing.
    RawSocket plain(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(plain.IsValid());
    sockaddr_in address = LoopbackAddress(port);
    ASSERT_NE(::bind(static_cast<int>(plain.Get()), reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(sizeof(address))),
              0);
#endif

    RawSocket again(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(again.IsValid());
    ASSERT_EQ(BindTo(again.Get(), port), 0) << "Winsock error " << WSAGetLastError();
    EXPECT_EQ(listen(again.Get(), 1), 0) << "Winsock error " << WSAGetLastError();
}

// Windows retries a SYN that a closed port refused for about two seconds,
// even on loopback; Linux reports the refusal at once.
#if defined(_WIN32)
constexpr bool systemRetriesRefusedSyns = true;
#else
constexpr bool systemRetriesRefusedSyns = false;
#endif

// Before a connect to a loopback peer the system is asked to send the SYN
// once, and for another peer nothing is asked. Real Windows takes the option;
// Wine refuses it, which the connect after it must not notice.
TEST(LoopbackConnect, AsksForOneSynToLoopbackPeersOnly) {
    const struct {
        const char* address;
        bool loopback;
    } peers[] = {{"127.0.0.1", true}, {"127.45.6.7", true}, {"::1", true},          {"::ffff:127.0.0.1", true},
                 {"10.0.0.1", false}, {"192.0.2.1", false}, {"2001:db8::1", false}, {"::ffff:10.0.0.1", false}};
    for (const auto& peer : peers) {
        ADDRINFOA hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST;
        ADDRINFOA* found = nullptr;
        ASSERT_EQ(GetAddressInfo(peer.address, "5000", &hints, &found), 0) << peer.address;
        RawSocket s(socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(s.IsValid()) << peer.address;
        int error = -1;
        int result = drennic::socket_ops::StopSynRetriesToLoopback(s.Get(), found->ai_addr,
                                                                   static_cast<int>(found->ai_addrlen), error);
        drennic::socket_ops::FreeAddressInfo(found);
        if (!peer.loopback || !systemRetriesRefusedSyns) {
            EXPECT_EQ(result, 0) << peer.address;
            EXPECT_EQ(error, 0) << peer.address;
        } else if (RunningUnderWine()) {
            EXPECT_EQ(result, SOCKET_ERROR) << peer.address;
            EXPECT_NE(error, 0) << peer.address;
        } else {
            EXPECT_EQ(result, 1) << peer.address << ": Winsock error " << error;
        }
    }
}

// The layer's connect asks it, and a refused connect is still refused, an
// answered one still made, with the last error the connect's own.
TEST(LoopbackConnect, ConnectsAndIsRefusedAsBeforeTheOption) {
    RawSocket bound(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(bound.IsValid());
    ASSERT_EQ(BindTo(bound.Get(), 0), 0);
    sockaddr_in refused = LoopbackAddress(LocalPort(bound.Get()));
    RawSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(client.IsValid());
    int error = 0;
    EXPECT_EQ(drennic::socket_ops::Connect(client.Get(), reinterpret_cast<const sockaddr*>(&refused),
                                           static_cast<int>(sizeof(refused)), error),
              SOCKET_ERROR);
    EXPECT_EQ(error, 10061);
    EXPECT_EQ(drennic::socket_ops::LastError(), 10061);

    int port = 0;
    RawSocket listener = ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsValid());
    sockaddr_in answered = LoopbackAddress(port);
    RawSocket second(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(second.IsValid());
    drennic::socket_ops::SetLastError(10004);
    EXPECT_EQ(drennic::socket_ops::Connect(second.Get(), reinterpret_cast<const sockaddr*>(&answered),
                                           static_cast<int>(sizeof(answered)), error),
              0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(drennic::socket_ops::LastError(), 10004);
}

} // namespace
