#include "test_console/dialogue_roles.h"

#include "drennic_network/provider/drennic_network_provider.h"
#include "test_console/binary_output.h"
#include "test_console/received_text.h"
#include "test_console/role_message.h"
#include "test_console/terminal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>

namespace {

void RunClientTest(const char* address, int port, bool isUdp) {
    std::int32_t payload = clientPayload;
    networkProvider.Send(address, port, reinterpret_cast<char*>(&payload), static_cast<int>(sizeof(payload)), isUdp);
}

void RunServerTest(int port, bool isUdp) {
    // Cleared first, so that what is printed is only what arrived.
    char buffer[serverBufferLength] = {};
    networkProvider.Receive(port, buffer, serverBufferLength, isUdp);
    // Up to the first zero byte, never past the array; the key prompt that
    // follows continues on the same line. A peer's bytes must not drive the
    // user's terminal; a pipe or a file gets them exactly, so on Windows no
    // line feed of the peer's becomes CR LF (the prompts keep theirs).
    const char* end = std::find(buffer, buffer + serverBufferLength, '\0');
    BinaryOutput binary;
    ConsoleUtf8Output utf8;
    WriteReceivedBytes(std::cout, buffer, static_cast<std::size_t>(end - buffer), StandardOutputText());
    std::cout.flush();
}

} // namespace

void RunTcpClientTest(const char* address, int port) {
    RunClientTest(address, port, false);
}

void RunTcpServerTest(int port) {
    RunServerTest(port, false);
}

void RunUdpClientTest(const char* address, int port) {
    RunClientTest(address, port, true);
}

void RunUdpServerTest(int port) {
    RunServerTest(port, true);
}
