// Sends one message over TCP to a port on this machine:
//   send_message PORT [TEXT]
// Start a receiver first, for example `nc -l PORT`.

#include <drennic_network/core/network_result.h>
#include <drennic_network/provider/drennic_network_provider.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: send_message PORT [TEXT]" << std::endl;
        return 2;
    }
    int port = std::atoi(argv[1]);
    const std::string text = argc > 2 ? argv[2] : "hello";

    networkProvider.Initialize();
    // The bytes are only read, so a const string's go as they are.
    int result = networkProvider.Send("127.0.0.1", port, text.data(), static_cast<int>(text.size()), false);
    networkProvider.Shutdown();
    return result == SendSucceeded ? 0 : 1;
}
