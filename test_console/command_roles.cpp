#include "test_console/command_roles.h"

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "test_console/binary_output.h"
#include "test_console/received_text.h"
#include "test_console/role_message.h"
#include "test_console/terminal.h"
#include "test_console/transfer_report.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

void WriteHexPairs(std::ostream& out, const char* data, int length) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (i > 0) {
            out.put(' ');
        }
        out.put(digits[byte >> 4]);
        out.put(digits[byte & 0x0f]);
    }
    out << std::endl;
}

// The provider tells `report` of the transfer's steps while this lives.
class ObservedBy {
public:
    explicit ObservedBy(TransferReport& report) {
        networkProvider.SetObserver(&report);
    }
    ~ObservedBy() {
        networkProvider.SetObserver(nullptr);
    }

    ObservedBy(const ObservedBy&) = delete;
    ObservedBy& operator=(const ObservedBy&) = delete;
};

} // namespace

int RunClientRole(const ConsoleRequest& request) {
    std::vector<char> message;
    if (request.hasMessage) {
        message.assign(request.message.begin(), request.message.end());
    } else {
        std::int32_t payload = clientPayload;
        message.resize(sizeof(payload));
        std::memcpy(message.data(), &payload, sizeof(payload));
    }

    TransferReport report(request.verbose, StandardErrorIsTerminal());
    ObservedBy observed(report);
    const char* address = request.host.c_str();
    // A UDP send takes dotted text only; a TCP connect resolves names itself.
    char resolved[16];
    int sent = 0;
    bool succeeded = false;
    if (!request.isUdp || networkProvider.ResolveIPv4Address(address, resolved, static_cast<int>(sizeof(resolved)))) {
        if (request.isUdp) {
            address = resolved;
        }
        int result = networkProvider.Send(address, request.port, message.data(), static_cast<int>(message.size()),
                                          request.isUdp, sent);
        succeeded = result == SendSucceeded;
    }
    report.ClientOutcome(succeeded, sent, static_cast<long long>(message.size()), request.host, request.port,
                         request.isUdp);
    return succeeded ? 0 : 1;
}

int RunServerRole(const ConsoleRequest& request) {
    char buffer[serverBufferLength] = {};
    int received = 0;
    TransferReport report(request.verbose, StandardErrorIsTerminal());
    int result = 0;
    {
        ObservedBy observed(report);
        result = networkProvider.Receive(request.port, buffer, serverBufferLength, request.isUdp, received);
    }
    report.ClearProgress();

    // What the buffer holds is printed even when the receive failed on a
    // datagram too long for it: those are the bytes that arrived.
    if (request.showHex) {
        if (received > 0) {
            WriteHexPairs(std::cout, buffer, received);
        }
    } else {
        BinaryOutput binary;
        ConsoleUtf8Output utf8;
        WriteReceivedBytes(std::cout, buffer, static_cast<std::size_t>(received), StandardOutputText());
    }
    std::cout.flush();
    report.ServerOutcome(result == ReceiveSucceeded, received);
    return result == ReceiveSucceeded && received > 0 ? 0 : 1;
}
