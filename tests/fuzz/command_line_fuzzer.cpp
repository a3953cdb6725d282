// The console's command line given any arguments: the input's bytes cut at
// each zero byte, as a program's arguments are (none holds a zero byte).
// Whatever they are, a request that the parser accepts is one the roles can
// run as asked: a port from 1 to 65535 that is the number its operand spells
// (never wrapped), the port of its service name, or with -z a range of
// such numbers, a time limit from 0 (none) to a day, a message that fits
// the server's buffer, a buffer from 1 byte to the largest int, one source
// of the message at most, and no option of the other role. A refusal says
// why, on one line.

#include "fuzz_check.h"

#include "test_console/command_line.h"
#include "test_console/service_port.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::string> arguments;
    if (size == 0) {
        return arguments;
    }
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(bytes[i]));
        }
    }
    return arguments;
}

// The operand without its leading zeros, as the port it names is written.
std::string WithoutLeadingZeros(const std::string& digits) {
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A services file of the fuzzer's own, the same on every run: ssh alone,
// for TCP.
int FuzzServices(const std::string& name, bool isUdp) {
    std::istringstream services("ssh 22/tcp\n");
    return FindServicePort(services, name, isUdp ? "udp" : "tcp");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::vector<std::string> arguments = Arguments(bytes, size);
    const ConsoleRequest request = CommandLine::Parse(arguments, FuzzServices);
    using Action = ConsoleRequest::Action;

    FUZZ_REQUIRE((request.action == Action::Dialogue) == arguments.empty(),
                 "the dialogue runs exactly when there are no arguments");
    FUZZ_REQUIRE(request.timeLimitSeconds >= 0 && request.timeLimitSeconds <= CommandLine::maxTimeLimitSeconds,
                 "a time limit is none or from 1 s to a day");

    switch (request.action) {
    case Action::Client:
    case Action::Server: {
        FUZZ_REQUIRE(request.port >= 1 && request.port <= 65535, "an accepted port is from 1 to 65535");
        const std::string& portText = arguments.back();
        std::size_t dash = portText.find('-');
        if (portText == "ssh") {
            FUZZ_REQUIRE(request.port == 22 && request.lastPort == 22, "a service name is its port");
        } else if (request.checkPort && dash != std::string::npos) {
            FUZZ_REQUIRE(AllDigits(portText.substr(0, dash)) && AllDigits(portText.substr(dash + 1)),
                         "a port range is two numbers in decimal digits alone");
            FUZZ_REQUIRE(WithoutLeadingZeros(portText.substr(0, dash)) == std::to_string(request.port)
                             && WithoutLeadingZeros(portText.substr(dash + 1)) == std::to_string(request.lastPort),
                         "a range is the numbers its operand spells");
            FUZZ_REQUIRE(request.port <= request.lastPort && request.lastPort <= 65535,
                         "a range runs forwards, within the ports");
        } else {
            FUZZ_REQUIRE(AllDigits(portText), "an accepted port is written in decimal digits alone");
            FUZZ_REQUIRE(WithoutLeadingZeros(portText) == std::to_string(request.port),
                         "the port is the number its operand spells");
            FUZZ_REQUIRE(request.lastPort == request.port, "one port is a range of one");
        }
        FUZZ_REQUIRE(request.message.size() <= CommandLine::maxMessageLength, "a message fits the server's buffer");
        FUZZ_REQUIRE(request.hasMessage || request.message.empty(), "no message bytes without -m");
        FUZZ_REQUIRE(request.error.empty(), "an accepted request has no error");
        FUZZ_REQUIRE(request.bufferLength >= 1 && request.bufferLength <= CommandLine::anyLength,
                     "a server takes from 1 byte to the largest 64-bit count");
        FUZZ_REQUIRE(!(request.hasMessage && request.hasFile), "the message comes from -m or -f, not both");
        FUZZ_REQUIRE(request.hasFile || request.file.empty(), "no file without -f");
        if (request.action == Action::Client) {
            FUZZ_REQUIRE(arguments.size() >= 2 && request.host == arguments[arguments.size() - 2],
                         "the host is the operand before the port");
            FUZZ_REQUIRE(!request.showHex, "-x belongs to the server");
            FUZZ_REQUIRE(request.bufferLength == CommandLine::anyLength, "-b belongs to the server");
            FUZZ_REQUIRE(!request.hasOutput && request.output.empty(), "-o belongs to the server");
            FUZZ_REQUIRE(!request.keepListening, "-k belongs to the server");
            FUZZ_REQUIRE(!request.checkPort || (!request.isUdp && !request.hasMessage && !request.hasFile),
                         "-z checks a TCP port and sends nothing");
        } else {
            FUZZ_REQUIRE(!request.hasMessage, "-m belongs to the client");
            FUZZ_REQUIRE(!request.hasFile, "-f belongs to the client");
            FUZZ_REQUIRE(request.host.empty(), "a server has no host");
            FUZZ_REQUIRE(!request.checkPort, "-z belongs to the client");
            FUZZ_REQUIRE(!request.keepListening || !request.isUdp, "-k keeps a TCP server listening");
        }
        break;
    }
    case Action::UsageError:
        FUZZ_REQUIRE(!request.error.empty(), "a refusal says why");
        FUZZ_REQUIRE(request.error.find('\n') == std::string::npos, "a refusal says why on one line");
        break;
    case Action::Help:
    case Action::Version:
    case Action::Dialogue: break;
    }
    return 0;
}
