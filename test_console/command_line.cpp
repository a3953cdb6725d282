#include "test_console/command_line.h"

#include "test_console/quoted_argument.h"

#include <cstddef>

namespace {

// What was typed may hold any byte: each error quotes it with
// QuotedArgument, so that the error stays one line and cannot drive the
// terminal it is written to.
ConsoleRequest UsageError(const std::string& error) {
    ConsoleRequest request;
    request.action = ConsoleRequest::Action::UsageError;
    request.error = error;
    return request;
}

// -h, --help and --version stand alone: asked with anything else, what the
// user wants is unclear, so none of it is taken.
ConsoleRequest AloneOrUsageError(const std::vector<std::string>& arguments, ConsoleRequest::Action action) {
    const std::string& first = arguments.front();
    bool alone = arguments.size() == 1 && (first == "-h" || first == "--help" || first == "--version");
    if (!alone) {
        return UsageError("-h, --help and --version take no other option or operand");
    }
    ConsoleRequest request;
    request.action = action;
    return request;
}

// A whole decimal number from 1 to `highest`: digits only, no sign, no
// blanks, and no wrapping of larger numbers into that range.
bool ParseWholeNumber(const std::string& text, long highest, int& number) {
    if (text.empty()) {
        return false;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > highest) {
            return false;
        }
    }
    if (value < 1) {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

bool ParsePort(const std::string& text, int& port) {
    return ParseWholeNumber(text, 65535, port);
}

// Walks the options in netcat's habits, one at a time: letters may share one
// argument (-lux); an option's value is the rest of its argument (-w5) or
// else the next argument (-w 5), whatever that holds. The options end at the
// first operand, at "--" (which is skipped), or at a lone "-" (an operand).
class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& arguments) : arguments(arguments) {}

    // Moves to the next option; false when the options have ended.
    bool Next() {
        if (current != nullptr && !IsLong() && ++letter < current->size()) {
            return true;
        }
        current = nullptr;
        if (next == arguments.size()) {
            return false;
        }
        const std::string& argument = arguments[next];
        if (argument == "--") {
            ++next;
            return false;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            return false;
        }
        current = &argument;
        letter = 1;
        ++next;
        return true;
    }

    // Whether the option is a long one ("--help"): a whole argument.
    bool IsLong() const { return (*current)[1] == '-'; }
    const std::string& Argument() const { return *current; }
    char Letter() const { return (*current)[letter]; }

    // Takes the value of the current option; false when the arguments have
    // ended without one.
    bool TakeValue(std::string& value) {
        if (letter + 1 < current->size()) {
            value = current->substr(letter + 1);
            letter = current->size();
        } else if (next < arguments.size()) {
            value = arguments[next++];
        } else {
            return false;
        }
        return true;
    }

    // The arguments after the options.
    std::vector<std::string> Operands() const {
        return {arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end()};
    }

private:
    const std::vector<std::string>& arguments;
    std::size_t next = 0; // the first argument not yet read
    const std::string* current = nullptr;
    std::size_t letter = 0; // the current option's place in *current
};

} // namespace

ConsoleRequest CommandLine::Parse(const std::vector<std::string>& arguments) {
    ConsoleRequest request;
    if (arguments.empty()) {
        return request;
    }

    bool listen = false;
    OptionReader options(arguments);
    while (options.Next()) {
        if (options.IsLong()) {
            const std::string& option = options.Argument();
            if (option == "--help" || option == "--version") {
                return AloneOrUsageError(arguments, option == "--help" ? ConsoleRequest::Action::Help
                                                                       : ConsoleRequest::Action::Version);
            }
            return UsageError("unknown option " + QuotedArgument(option));
        }
        switch (char option = options.Letter()) {
        case 'l':
            listen = true;
            break;
        case 'u':
            request.isUdp = true;
            break;
        case 'x':
            request.showHex = true;
            break;
        case 'v':
            request.verbose = true;
            break;
        case 'h':
            return AloneOrUsageError(arguments, ConsoleRequest::Action::Help);
        case 'm':
            if (!options.TakeValue(request.message)) {
                return UsageError("option -m needs a TEXT");
            }
            request.hasMessage = true;
            break;
        case 'w': {
            std::string seconds;
            if (!options.TakeValue(seconds)) {
                return UsageError("option -w needs SECONDS");
            }
            if (!ParseWholeNumber(seconds, maxTimeLimitSeconds, request.timeLimitSeconds)) {
                return UsageError("time limit " + QuotedArgument(seconds) + " is not a whole number of seconds from 1 to "
                                  + std::to_string(maxTimeLimitSeconds));
            }
            break;
        }
        default:
            return UsageError("unknown option " + QuotedArgument(std::string("-") + option));
        }
    }

    std::vector<std::string> operands = options.Operands();
    std::size_t wanted = listen ? 1 : 2;
    if (operands.size() < wanted) {
        return UsageError(listen ? "missing PORT" : operands.empty() ? "missing HOST and PORT" : "missing PORT");
    }
    if (operands.size() > wanted) {
        return UsageError("extra operand " + QuotedArgument(operands[wanted]));
    }
    if (listen && request.hasMessage) {
        return UsageError("-m is for the client role; a server (-l) only receives");
    }
    if (!listen && request.showHex) {
        return UsageError("-x is for the server role (-l)");
    }
    if (request.message.size() > maxMessageLength) {
        return UsageError("the message is " + std::to_string(request.message.size()) + " bytes; at most "
                          + std::to_string(maxMessageLength) + " fit the server's buffer");
    }
    const std::string& portText = operands.back();
    if (!ParsePort(portText, request.port)) {
        return UsageError("port " + QuotedArgument(portText) + " is not a whole number from 1 to 65535");
    }
    if (listen) {
        request.action = ConsoleRequest::Action::Server;
    } else {
        request.action = ConsoleRequest::Action::Client;
        request.host = operands.front();
    }
    return request;
}

const char* CommandLine::Help() {
    return "Usage:\n"
           "  test_console                           ask for a role and a port (the menu dialogue)\n"
           "  test_console [-u] [-w SECONDS] [-m TEXT] HOST PORT\n"
           "                                         send one message to HOST at PORT\n"
           "  test_console -l [-u] [-x] [-w SECONDS] PORT\n"
           "                                         wait on PORT for one message and print it\n"
           "  test_console -h | --help               show this help\n"
           "  test_console --version                 show the version\n"
           "\n"
           "Options (before the operands, in any order, and combined as in -lux):\n"
           "  -l       server role: wait on PORT on all local addresses for one message\n"
           "  -u       UDP instead of TCP\n"
           "  -m TEXT  send the bytes of TEXT (at most 1024) instead of the integer 20\n"
           "           (4 bytes in host byte order: 14 00 00 00 on x86)\n"
           "  -x       print the message as hex pairs (14 00 00 00) and a line end\n"
           "  -w SECONDS\n"
           "           give up any one wait for the network (connecting, a client, the\n"
           "           message, room to send more) after SECONDS, a whole number of\n"
           "           seconds from 1 to 86400: that step fails with Winsock's time-out,\n"
           "             Winsock Error: 10060 from TCPSocket::Connect\n"
           "           and the exit status is 1. Without -w every wait has no limit.\n"
           "\n"
           "HOST is a host name or a dotted IPv4 address, for TCP and UDP alike.\n"
           "PORT is a whole decimal number from 1 to 65535.\n"
           "The server prints exactly the bytes that arrived (on a terminal, control\n"
           "bytes are shown as ^X); failures print Winsock's report lines, such as\n"
           "  Winsock Error: 10061 from TCPSocket::Connect\n"
           "\n"
           "Exit status: 0 the message was sent, or at least one byte was received;\n"
           "1 it was not (see the report lines); 2 wrong arguments (nothing was opened).\n"
           "With arguments the console does not wait for a key.\n";
}

const char* CommandLine::UsageHint() {
    return "Try 'test_console -h' for more information.";
}
