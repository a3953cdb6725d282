// One provider transfer, its parameters taken from the command line, so that a
// test can run either side of a transfer as a whole process: in another
// network namespace, under Wine, or with a lowered descriptor limit.
//
//   transfer_peer [--time-limit MS] send tcp|udp ADDRESS PORT TEXT
//   transfer_peer [--time-limit MS] send tcp|udp ADDRESS PORT --bytes COUNT
//   transfer_peer [--time-limit MS] receive tcp|udp PORT LENGTH
//
// It prints the socket reports as they happen, then "result N" (the
// NetworkResult), and for a receive "received " with the buffer up to its
// first zero byte. The exit status is 0 whatever the result, 2 for bad usage.
// --time-limit sets the provider's time limit, in milliseconds.

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::cerr << "usage: transfer_peer [--time-limit MS] send tcp|udp ADDRESS PORT (TEXT | --bytes COUNT)\n"
                 "       transfer_peer [--time-limit MS] receive tcp|udp PORT LENGTH"
              << std::endl;
    return 2;
}

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

// Bytes with no zero among them, so a receiver that prints up to the first
// zero byte shows all it got.
std::string Pattern(long count) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(static_cast<std::size_t>(count), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = letters[i % (sizeof(letters) - 1)];
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    long timeLimit = 0;
    if (argc > 2 && std::strcmp(argv[1], "--time-limit") == 0) {
        if (!ParseNumber(argv[2], timeLimit) || timeLimit < 0 || timeLimit > 86400000) {
            return Usage();
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 5) {
        return Usage();
    }
    std::string role = argv[1];
    std::string transport = argv[2];
    if (transport != "tcp" && transport != "udp") {
        return Usage();
    }
    bool isUdp = transport == "udp";

    long port = 0;
    int result = -1;
    if (role == "send" && (argc == 6 || argc == 7)) {
        std::string message;
        long count = 0;
        if (!ParseNumber(argv[4], port)) {
            return Usage();
        }
        if (argc == 7) {
            if (std::strcmp(argv[5], "--bytes") != 0 || !ParseNumber(argv[6], count) || count < 0) {
                return Usage();
            }
            message = Pattern(count);
        } else {
            message = argv[5];
        }
        networkProvider.Initialize();
        // One send call and one receive call, whose behaviour under faults
        // and load the reliability tests pin.
        networkProvider.SetWholeMessage(false);
        networkProvider.SetTimeLimit(static_cast<int>(timeLimit));
        result = networkProvider.Send(argv[3], static_cast<int>(port), &message[0], static_cast<int>(message.size()),
                                      isUdp);
        std::cout << "result " << result << std::endl;
    } else if (role == "receive" && argc == 5) {
        long length = 0;
        if (!ParseNumber(argv[3], port) || !ParseNumber(argv[4], length) || length < 0) {
            return Usage();
        }
        // Zeroed, so that the print stops where the received bytes end.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        networkProvider.Initialize();
        // One send call and one receive call, whose behaviour under faults
        // and load the reliability tests pin.
        networkProvider.SetWholeMessage(false);
        networkProvider.SetTimeLimit(static_cast<int>(timeLimit));
        result = networkProvider.Receive(static_cast<int>(port), buffer.data(), static_cast<int>(length), isUdp);
        std::cout << "result " << result << std::endl;
        std::cout << "received " << buffer.data() << std::endl;
    } else {
        return Usage();
    }
    networkProvider.Shutdown();
    return 0;
}
