// COUNT provider transfers on loopback in one process, for a count of their
// system calls (system_calls_test.py). The receiving side runs on a second
// thread, and each send starts once that thread waits in accept or in the
// receive of a datagram. A call of getppid, which nothing else here makes,
// marks where the transfers begin and where they end.
//
//   provider_transfer_loop tcp|udp COUNT [TIME_LIMIT_MS]
//
// Exit status 0 when every transfer carried its message, 1 otherwise, 2 for
// bad usage.

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "support/loopback_peer.h"
#include "support/receiving_thread.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (std::string(argv[1]) != "tcp" && std::string(argv[1]) != "udp")) {
        std::cerr << "usage: provider_transfer_loop tcp|udp COUNT [TIME_LIMIT_MS]" << std::endl;
        return 2;
    }
    bool isUdp = std::string(argv[1]) == "udp";
    int count = std::atoi(argv[2]);
    if (count < 1 || count > 10000) {
        std::cerr << "COUNT must be from 1 to 10000" << std::endl;
        return 2;
    }
    networkProvider.Initialize();
    // The system calls counted are those of one send call and one receive
    // call a transfer.
    networkProvider.SetWholeMessage(false);
    if (argc == 4) {
        networkProvider.SetTimeLimit(std::atoi(argv[3]));
    }

    // Every port is chosen before the first mark, so that choosing is not counted.
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        ports.push_back(FreePort(isUdp ? SOCK_DGRAM : SOCK_STREAM));
    }
    ReceivingThread receiving;
    if (!receiving.CanWatch()) {
        std::cerr << "cannot read the receiving thread's system call" << std::endl;
        return 1;
    }

    // With a time limit the receiving side waits in poll first.
    const std::initializer_list<long> waits = {
        SYS_accept, SYS_accept4, SYS_recvfrom, SYS_recvmsg, SYS_ppoll,
#ifdef SYS_poll
        SYS_poll,
#endif
    };
    char buffer[1024];
    int payload = 20;
    int failures = 0;
    ::getppid();
    for (int port : ports) {
        int received = -1;
        receiving.Start(
            [&] { received = networkProvider.Receive(port, buffer, static_cast<int>(sizeof(buffer)), isUdp); });
        if (!receiving.WaitUntilBlockedIn(waits)) {
            ++failures;
            break;
        }
        int sent = networkProvider.Send("127.0.0.1", port, reinterpret_cast<char*>(&payload), 4, isUdp);
        if (!receiving.WaitUntilDone() || sent != SendSucceeded || received != ReceiveSucceeded
            || std::memcmp(buffer, &payload, 4) != 0) {
            ++failures;
        }
    }
    ::getppid();
    networkProvider.Shutdown();
    if (failures != 0) {
        std::cerr << failures << " transfers failed" << std::endl;
        return 1;
    }
    return 0;
}
