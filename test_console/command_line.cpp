/*
 * Turns the console's arguments into one ConsoleRequest, and holds the help text and the hint that
 * go with them. CommandLine::Parse first walks the options with an OptionReader, which keeps the
 * place reached in the argument list, and stores each value in the request as it goes. Once the
 * walk has ended it counts the operands, tests which options go together, and reads PORT and HOST.
 * The first check that fails ends the parse, and its text comes back inside a request whose action
 * is UsageError; nothing here prints or opens anything.
 */
#include "test_console/command_line.h"

#include "test_console/quoted_argument.h"

#include <cstddef>

namespace {

// What was typed may hold any byte: each error quotes it with
// QuotedArgument, so that the error stays one line and cannot drive the
// terminal it is written to.
ConsoleRequest UsageError(const std::string& error) {
    // Starts from a fresh request, so options read before the error are dropped and do not reach
    // the caller.
    ConsoleRequest request;
    request.action = ConsoleRequest::Action::UsageError;
    request.error = error;
    return request;
}

// -h, --help and --version stand alone: asked with anything else, what the
// user wants is unclear, so none of it is taken.
ConsoleRequest AloneOrUsageError(const std::vector<std::string>& arguments, ConsoleRequest::Action action) {
    // The list must not be empty, as front() needs an element; Parse has returned before this for
    // an empty one. The first argument is compared whole, so -hv fails although it is a single
    // argument, and so does -v -h, which has two.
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
bool ParseWholeNumber(const std::string& text, long long highest, long long& number) {
    // Without this, an empty text would skip the loop and be reported as a zero.
    if (text.empty()) {
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        int digit = c - '0';
        // Asks whether value * 10 + digit would pass `highest` before computing it, so the sum
        // cannot overflow. With 65535 and the text 65536, value is 6553 at the last digit, (65535
        // - 6) / 10 is 6552, and the text is refused; a last digit of 5 gives 6553 and passes.
        // `highest` is expected to be 9 or more, since the division rounds toward zero.
        if (value > (highest - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // Refuses 0 and 000. Leading zeros are otherwise accepted and stay decimal: 080 is 80.
    if (value < 1) {
        return false;
    }
    // Written on success alone, so a refused text leaves the caller's number as it was.
    number = value;
    return true;
}

// The type of `number` picks the overload: the call inside passes a long long and so reaches the
// function above, not this one. `highest` must fit an int, or the cast could change the value.
bool ParseWholeNumber(const std::string& text, long long highest, int& number) {
    long long value = 0;
    if (!ParseWholeNumber(text, highest, value)) {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

// Port 0 is refused too: bound, it would mean a port that the system chooses.
bool ParsePort(const std::string& text, int& port) {
    return ParseWholeNumber(text, 65535, port);
}

// A whole number of bytes with an optional K, M, G or T (powers of 1024),
// from 1 to CommandLine::anyLength.
bool ParseByteCount(const std::string& text, long long& bytes) {
    // A unit of 1 stands for no suffix. Only capital letters count: the k of 4k stays among the
    // digits and fails there, as does a K alone, which leaves no digits.
    long long unit = 1;
    std::string digits = text;
    if (!digits.empty()) {
        switch (digits.back()) {
        case 'K': unit = 1LL << 10; break;
        case 'M': unit = 1LL << 20; break;
        case 'G': unit = 1LL << 30; break;
        case 'T': unit = 1LL << 40; break;
        default: break;
        }
        if (unit != 1) {
            digits.pop_back();
        }
    }
    // Dividing the limit by the unit keeps count * unit within it, so the product cannot overflow.
    // With the limit of 9223372036854775807 that the help text gives, T allows a count of up to
    // 8388607: 8388607T passes and 8388608T is refused.
    long long count = 0;
    if (!ParseWholeNumber(digits, CommandLine::anyLength / unit, count)) {
        return false;
    }
    bytes = count * unit;
    return true;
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
        // Stays in the same argument while it has letters left: -lux gives l, u and x at places 1,
        // 2 and 3, and place 4 is its end. A long option is one whole argument, so its letters are
        // never walked.
        if (current != nullptr && !IsLong() && ++letter < current->size()) {
            return true;
        }
        current = nullptr;
        if (next == arguments.size()) {
            return false;
        }
        const std::string& argument = arguments[next];
        // Tested before the dash test below, which would let "--" through as a long option. After
        // this false, Next must not be called again, or it would read the operands as options.
        if (argument == "--") {
            ++next;
            return false;
        }
        // An empty argument or a lone "-" is an operand. `next` is not moved, so Operands begins
        // with the argument that ended the options.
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
        // For -w5 the letter is at 1 and the value starts at 2. For -w alone nothing follows the
        // letter, so the next argument is taken.
        if (letter + 1 < current->size()) {
            value = current->substr(letter + 1);
            // Marks the whole argument as read; otherwise the next call of Next would take the
            // value's own characters as options, such as the x of -mx.
            letter = current->size();
        } else if (next < arguments.size()) {
            // Moving `next` past the value keeps it from being read again as an option or operand.
            // An empty argument counts as a value, so a caller that cannot use one must check for
            // it.
            value = arguments[next++];
        } else {
            return false;
        }
        return true;
    }

    // The arguments after the options.
    std::vector<std::string> Operands() const {
        // Complete only after Next has returned false; the list is empty when no argument is left.
        // Options are not looked for past the first operand, so in HOST PORT -v the -v is a third
        // operand.
        return {arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end()};
    }

private:
    // Held by reference, with `current` pointing into it, so the list must outlive the reader and
    // stay unchanged.
    const std::vector<std::string>& arguments;
    std::size_t next = 0; // the first argument not yet read
    // The argument that holds the current option, null before the first option and after the last.
    // IsLong, Argument, Letter and TakeValue all follow it, so they may be called only after Next
    // has returned true.
    const std::string* current = nullptr;
    std::size_t letter = 0; // the current option's place in *current
};

} // namespace

// Options may come in any order, so tests that depend on the role wait until the walk is over: in
// -x -l, the -x is met before the role is known. An option given twice keeps its last value, so -w
// 5 -w 9 means 9.
ConsoleRequest CommandLine::Parse(const std::vector<std::string>& arguments) {
    ConsoleRequest request;
    // Without arguments the request keeps its defaults, which the help text describes as the menu
    // dialogue.
    if (arguments.empty()) {
        return request;
    }

    bool listen = false;
    // Records that -b was given, since bufferLength alone cannot tell a chosen size from the
    // default.
    bool hasBuffer = false;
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
        case 'l': listen = true; break;
        case 'u': request.isUdp = true; break;
        case 'x': request.showHex = true; break;
        case 'v': request.verbose = true; break;
        case 'k': request.keepListening = true; break;
        case 'z': request.checkPort = true; break;
        case 's':
            if (!options.TakeValue(request.localAddress)) {
                return UsageError("option -s needs an ADDRESS");
            }
            // No flag records -s, so an empty address would leave nothing to show that the option
            // was given.
            if (request.localAddress.empty()) {
                return UsageError("the local ADDRESS of -s is empty");
            }
            break;
        case '4':
            // `family` holds the earlier choice, so the conflict is found in either order, while a
            // repeated -4 passes. The request's default must be neither IPv4 nor IPv6, or a single
            // -4 or -6 would be refused.
            if (request.family == AddressFamily::IPv6) {
                return UsageError("-4 and -6 exclude each other");
            }
            request.family = AddressFamily::IPv4;
            break;
        case '6':
            if (request.family == AddressFamily::IPv4) {
                return UsageError("-4 and -6 exclude each other");
            }
            request.family = AddressFamily::IPv6;
            break;
        case 'h': return AloneOrUsageError(arguments, ConsoleRequest::Action::Help);
        case 'm':
            if (!options.TakeValue(request.message)) {
                return UsageError("option -m needs a TEXT");
            }
            // TEXT may be empty, so this flag, not the text, tells that -m was given.
            request.hasMessage = true;
            break;
        case 'f':
            // In -f - the dash is taken as the value here, so Next does not see it as the operand
            // that ends the options.
            if (!options.TakeValue(request.file)) {
                return UsageError("option -f needs a FILE");
            }
            request.hasFile = true;
            break;
        case 'b': {
            // The braces of this case give `bytes` its own scope; without them the later cases
            // would jump past its initialisation, which does not compile.
            std::string bytes;
            if (!options.TakeValue(bytes)) {
                return UsageError("option -b needs BYTES");
            }
            if (!ParseByteCount(bytes, request.bufferLength)) {
                return UsageError("buffer size " + QuotedArgument(bytes) + " is not a whole number of bytes from 1 to "
                                  + std::to_string(anyLength)
                                  + " (with K, M, G or T for 1024, 1024^2, 1024^3, 1024^4)");
            }
            hasBuffer = true;
            break;
        }
        case 'o':
            // An empty FILE gets the same error as a missing one.
            if (!options.TakeValue(request.output) || request.output.empty()) {
                return UsageError("option -o needs a FILE");
            }
            request.hasOutput = true;
            break;
        case 'w': {
            std::string seconds;
            if (!options.TakeValue(seconds)) {
                return UsageError("option -w needs SECONDS");
            }
            // A 0 is refused; waiting without a limit is asked for by leaving -w out.
            if (!ParseWholeNumber(seconds, maxTimeLimitSeconds, request.timeLimitSeconds)) {
                return UsageError("time limit " + QuotedArgument(seconds)
                                  + " is not a whole number of seconds from 1 to "
                                  + std::to_string(maxTimeLimitSeconds));
            }
            break;
        }
        // The std::string comes first because "-" + option would add a number to a pointer instead
        // of joining text.
        default: return UsageError("unknown option " + QuotedArgument(std::string("-") + option));
        }
    }

    std::vector<std::string> operands = options.Operands();
    // A server takes PORT alone, a client HOST and PORT. The count is settled first, so the code
    // below may rely on exactly this many operands.
    std::size_t wanted = listen ? 1 : 2;
    if (operands.size() < wanted) {
        // A client's single operand is taken as HOST, so PORT is the one reported missing.
        return UsageError(listen ? "missing PORT" : operands.empty() ? "missing HOST and PORT" : "missing PORT");
    }
    if (operands.size() > wanted) {
        // Quotes the first operand too many: for -l HOST 80 that is 80.
        return UsageError("extra operand " + QuotedArgument(operands[wanted]));
    }
    if (listen && request.hasMessage) {
        return UsageError("-m is for the client role; a server (-l) only receives");
    }
    if (listen && request.hasFile) {
        return UsageError("-f is for the client role; a server (-l) only receives");
    }
    if (request.hasMessage && request.hasFile) {
        return UsageError("-m and -f both give the message; give one of them");
    }
    if (!listen && request.showHex) {
        return UsageError("-x is for the server role (-l)");
    }
    if (!listen && hasBuffer) {
        return UsageError("-b is for the server role (-l)");
    }
    if (!listen && request.hasOutput) {
        return UsageError("-o is for the server role (-l)");
    }
    // Only a server gets this far with -o. When -x and -u are both given, the message is the one
    // about -x.
    if (request.hasOutput && (request.showHex || request.isUdp)) {
        return UsageError(request.showHex ? "-o writes the message as it is; -x shows it, so give one of them"
                                          : "-o is for a TCP message; a UDP server prints its datagram");
    }
    if (request.keepListening && !listen) {
        return UsageError("-k is for the server role (-l)");
    }
    if (request.keepListening) {
        // -k holds each message whole in memory, as the block receive takes
        // it: its buffer is -b, or the dialogue's 1024 bytes without it.
        if (!hasBuffer) {
            // Done for -k alone; a server without -k and -b keeps the request's default.
            request.bufferLength = serverBufferLength;
        } else if (request.bufferLength > 2147483647) {
            // 2147483647 is the largest 32-bit int, and a provider's Receive takes its length as
            // an int. So -b 2G, which is 2147483648 bytes, is one byte too many.
            return UsageError("-k holds each message whole in memory: with -k, -b is at most 2147483647 bytes");
        }
    }
    if (request.keepListening && request.isUdp) {
        return UsageError("-k is for a TCP server; a UDP server (-u) takes one datagram");
    }
    // -k without -l was refused above, so once this test has passed no request holds both -z and
    // -k.
    if (request.checkPort && listen) {
        return UsageError("-z is for the client role; a server (-l) does not check a port");
    }
    if (request.checkPort && request.isUdp) {
        return UsageError("-z checks a TCP port; -u has no connection to check");
    }
    if (request.checkPort && (request.hasMessage || request.hasFile)) {
        return UsageError("-z sends nothing; -m and -f give a message to send");
    }
    // Counts bytes, not characters: 600 characters of two bytes each make 1200, over the 1024 that
    // the help text names. The contents of an -f file are not measured here.
    if (request.message.size() > maxMessageLength) {
        return UsageError("the message is " + std::to_string(request.message.size()) + " bytes; at most "
                          + std::to_string(maxMessageLength) + " fit the server's buffer");
    }
    // PORT is the last operand in both roles, and the count above ensures that there is one.
    const std::string& portText = operands.back();
    if (!ParsePort(portText, request.port)) {
        return UsageError("port " + QuotedArgument(portText) + " is not a whole number from 1 to 65535");
    }
    // The role's action is set only after the option and port checks have passed. A server's one
    // operand is PORT, so its branch leaves `host` alone.
    if (listen) {
        request.action = ConsoleRequest::Action::Server;
    } else {
        // Winsock would take an empty name for this computer, and Linux for no host.
        if (operands.front().empty()) {
            return UsageError("HOST is empty");
        }
        request.action = ConsoleRequest::Action::Client;
        request.host = operands.front();
    }
    return request;
}

// One string literal built from adjacent pieces; it lives as long as the program and must not be
// freed. Its limits are typed by hand, unlike those in most of Parse's errors, so a change to
// maxMessageLength, serverBufferLength, maxTimeLimitSeconds or anyLength must be made in this text
// as well.
const char* CommandLine::Help() {
    return "Usage:\n"
           "  test_console                           ask for a role and a port (the menu dialogue)\n"
           "  test_console [-4|-6] [-uv] [-w SECONDS] [-m TEXT | -f FILE] HOST PORT\n"
           "                                         send one message to HOST at PORT\n"
           "  test_console -l [-4|-6] [-uvx] [-w SECONDS] [-b BYTES] [-o FILE] PORT\n"
           "                                         wait on PORT for one message and print it\n"
           "  test_console -l -k [-4|-6] [-vx] [-w SECONDS] [-b BYTES] PORT\n"
           "                                         print each message of one client after another\n"
           "  test_console -z [-4|-6] [-v] [-w SECONDS] HOST PORT\n"
           "                                         check that something listens at HOST PORT\n"
           "  (each of these with -s ADDRESS: that local address alone)\n"
           "  test_console -h | --help               show this help\n"
           "  test_console --version                 show the version\n"
           "\n"
           "Options (before the operands, in any order, and combined as in -lux):\n"
           "  -l       server role: wait on PORT on all local addresses for one message\n"
           "  -k       with -l (TCP): take one client after another, each message whole\n"
           "           after the last on standard output; a failed one is reported\n"
           "           and left out, and the server goes on (until -w runs out)\n"
           "  -s ADDRESS\n"
           "           use this local address alone: a server listens there only, a\n"
           "           client sends from there (an address the machine does not\n"
           "           have fails with a report line before any traffic)\n"
           "  -z       connect to HOST at PORT and close without sending (TCP):\n"
           "           status 0 when something listens, 1 with the report line if not\n"
           "  -4       IPv4 only: HOST's IPv4 addresses; a server takes IPv4 clients only\n"
           "  -6       IPv6 only: HOST's IPv6 addresses; a server takes IPv6 clients only\n"
           "           (without either, HOST may have addresses of both kinds, a client\n"
           "           tries them in turn, and a server takes IPv4 and IPv6 clients)\n"
           "  -u       UDP instead of TCP\n"
           "  -m TEXT  send the bytes of TEXT (at most 1024) instead of the integer 20\n"
           "           (4 bytes in host byte order: 14 00 00 00 on x86)\n"
           "  -f FILE  send the bytes of FILE, of any length, as they are read (- for\n"
           "           standard input, sent as it arrives, up to its end); over UDP one\n"
           "           datagram of at most 2147483647 bytes\n"
           "  -b BYTES the longest message the server takes, from 1 to\n"
           "           9223372036854775807, with K, M, G or T for 1024, 1024^2, 1024^3,\n"
           "           1024^4 (default: any length over TCP, 1024 with -k, the largest\n"
           "           datagram over UDP, whose buffer is never larger)\n"
           "  -o FILE  the server writes the message to FILE instead of standard output:\n"
           "           FILE is replaced only once the whole message has come, and is\n"
           "           left as it was otherwise (TCP)\n"
           "  -x       print the message as hex pairs (14 00 00 00) and a line end\n"
           "  -v       say each step on standard error (where HOST led, the connection,\n"
           "           the peer, the bytes moved, the outcome), and after each report\n"
           "           line the error's Winsock name and what it means\n"
           "  -w SECONDS\n"
           "           give up any one wait for the network (connecting, a client, the\n"
           "           message, room to send more) after SECONDS, a whole number of\n"
           "           seconds from 1 to 86400: that step fails with Winsock's time-out,\n"
           "             Winsock Error: 10060 from TCPSocket::Connect\n"
           "           and the exit status is 1. Without -w every wait has no limit.\n"
           "\n"
           "HOST is a host name, a dotted IPv4 address or an IPv6 address (::1,\n"
           "fd00::1, fe80::1%2 with a scope), for TCP and UDP alike.\n"
           "PORT is a whole decimal number from 1 to 65535.\n"
           "Over TCP the server reads until the client ends its side, and the client\n"
           "waits until the server has taken every byte and closed; a message longer\n"
           "than -b fails on both sides.\n"
           "The server prints exactly the bytes that arrived on standard output, as\n"
           "they arrive (on a terminal, control bytes are shown as ^X and C1 controls\n"
           "or bytes that are not text as \\xHH), the client prints nothing there;\n"
           "failures print Winsock's report lines on standard error, such as\n"
           "  Winsock Error: 10061 from TCPSocket::Connect\n"
           "\n"
           "Exit status: 0 the whole message was sent, or received (at least one byte)\n"
           "and written; 1 it was not (see standard error); 2 wrong arguments\n"
           "(nothing was opened). With -k: 0 when at least one message came and\n"
           "every message was whole; with -z: 0 when the port answered.\n"
           "At a terminal, a transfer still going after a second shows its progress on\n"
           "standard error, in one line as wide as the terminal allows, cleared at the\n"
           "end and when the console is interrupted.\n"
           "With arguments the console does not wait for a key.\n"
           "\n"
           "This is the usage in short; see the manual page drennic-console(1) for all of it\n"
           "(man drennic-console, or man -l docs/drennic-console.1 in the source tree).\n";
}

// Has no line end, so the caller adds one. The program's name is spelled out here and in Help, and
// both must change together.
const char* CommandLine::UsageHint() {
    return "Try 'test_console -h' for more information.";
}
