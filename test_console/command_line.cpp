#include "test_console/command_line.h"

#include "test_console/quoted_argument.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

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

// What a services file names a service with: a letter at least, and
// letters, digits and a few marks (ssh, http-alt, x11, sql.net).
bool CouldBeServiceName(const std::string& text) {
    bool letter = false;
    for (char c : text) {
        bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        letter = letter || isLetter;
        if (!isLetter && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.' && c != '+') {
            return false;
        }
    }
    return letter;
}

// PORT as a number from 1 to 65535 or a service name, and with -z also a
// range FIRST-LAST of numbers; sets `first` and `last`, or says what is wrong.
std::string ParsePortOperand(const std::string& text, const ConsoleRequest& request, CommandLine::ServiceLookup lookup,
                             int& first, int& last) {
    if (ParsePort(text, first)) {
        last = first;
        return "";
    }
    std::size_t dash = text.find('-');
    bool rangeShaped = dash != std::string::npos && dash > 0 && dash + 1 < text.size()
                       && text.find_first_not_of("0123456789-") == std::string::npos;
    if (rangeShaped) {
        if (!request.checkPort) {
            return "port " + QuotedArgument(text) + " is a range, which only -z takes";
        }
        if (!ParsePort(text.substr(0, dash), first) || !ParsePort(text.substr(dash + 1), last)) {
            return "port range " + QuotedArgument(text) + " is not two whole numbers from 1 to 65535";
        }
        if (last < first) {
            return "port range " + QuotedArgument(text) + " ends before it begins";
        }
        return "";
    }
    if (!CouldBeServiceName(text)) {
        return "port " + QuotedArgument(text) + " is not a whole number from 1 to 65535";
    }
    first = lookup(text, request.isUdp);
    if (first < 1 || first > 65535) {
        return "port " + QuotedArgument(text) + " is neither a whole number from 1 to 65535 nor a "
               + (request.isUdp ? "udp" : "tcp") + " service of the system's services file";
    }
    last = first;
    return "";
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

// How an option stands to another one: it needs the other (-x with -l), or
// it cannot be given with it (-z with -u).
struct Rule {
    enum class Relation { OnlyWith, NotWith };
    Relation relation;
    char other;
    const char* error;
};

constexpr Rule OnlyWith(char other, const char* error) {
    return {Rule::Relation::OnlyWith, other, error};
}

constexpr Rule NotWith(char other, const char* error) {
    return {Rule::Relation::NotWith, other, error};
}

// Puts an option's value, or the option itself, into the request; returns
// what is wrong with the value, or "" when it is taken.
using Effect = std::string (*)(ConsoleRequest& request, const std::string& value);

// One option of the command line: the letter, the value it takes (as the
// error for a missing one names it, "a TEXT"; nullptr for none), what it
// sets, and the options it needs or excludes.
struct Option {
    char letter;
    const char* valueName;
    Effect take;
    std::vector<Rule> rules;
};

// -l and -N set nothing: the role is told by -l's presence among the given
// options, and -N is nc's "end the sending side at the input's end", which
// the client always does at the end of its message.
std::string Nothing(ConsoleRequest&, const std::string&) {
    return "";
}

template <bool ConsoleRequest::*flag> std::string SetFlag(ConsoleRequest& request, const std::string&) {
    request.*flag = true;
    return "";
}

// -h stands alone; the reader sees the action and checks that it does.
std::string AskForHelp(ConsoleRequest& request, const std::string&) {
    request.action = ConsoleRequest::Action::Help;
    return "";
}

std::string TakeMessage(ConsoleRequest& request, const std::string& text) {
    request.message = text;
    request.hasMessage = true;
    return "";
}

std::string TakeFile(ConsoleRequest& request, const std::string& file) {
    request.file = file;
    request.hasFile = true;
    return "";
}

std::string TakeBufferLength(ConsoleRequest& request, const std::string& bytes) {
    if (!ParseByteCount(bytes, request.bufferLength)) {
        return "buffer size " + QuotedArgument(bytes) + " is not a whole number of bytes from 1 to "
               + std::to_string(CommandLine::anyLength) + " (with K, M, G or T for 1024, 1024^2, 1024^3, 1024^4)";
    }
    return "";
}

// An empty FILE names no file: taken as a missing one.
std::string TakeOutput(ConsoleRequest& request, const std::string& file) {
    if (file.empty()) {
        return "option -o needs a FILE";
    }
    request.output = file;
    request.hasOutput = true;
    return "";
}

std::string TakeLocalAddress(ConsoleRequest& request, const std::string& address) {
    if (address.empty()) {
        return "the local ADDRESS of -s is empty";
    }
    request.localAddress = address;
    return "";
}

std::string TakeTimeLimit(ConsoleRequest& request, const std::string& seconds) {
    if (!ParseWholeNumber(seconds, CommandLine::maxTimeLimitSeconds, request.timeLimitSeconds)) {
        return "time limit " + QuotedArgument(seconds) + " is not a whole number of seconds from 1 to "
               + std::to_string(CommandLine::maxTimeLimitSeconds);
    }
    return "";
}

std::string TakeConnectionCount(ConsoleRequest& request, const std::string& count) {
    if (!ParseWholeNumber(count, CommandLine::maxConnectionCount, request.maxConnections)) {
        return "connection count " + QuotedArgument(count) + " is not a whole number from 1 to "
               + std::to_string(CommandLine::maxConnectionCount);
    }
    return "";
}

// -4 and -6 set one family: a second that differs is refused as it is read.
template <AddressFamily family> std::string TakeFamily(ConsoleRequest& request, const std::string&) {
    if (request.family != AddressFamily::Either && request.family != family) {
        return "-4 and -6 exclude each other";
    }
    request.family = family;
    return "";
}

// Every option once. The rules are looked for from the top down, and the
// first one broken is the error, so that a command line wrong in two ways
// gets the same error each time.
const Option options[] = {
    {'l', nullptr, Nothing, {}},
    {'u', nullptr, SetFlag<&ConsoleRequest::isUdp>, {}},
    {'m',
     "a TEXT",
     TakeMessage,
     {NotWith('l', "-m is for the client role; a server (-l) only receives"),
      NotWith('f', "-m and -f both give the message; give one of them")}},
    {'f', "a FILE", TakeFile, {NotWith('l', "-f is for the client role; a server (-l) only receives")}},
    {'x', nullptr, SetFlag<&ConsoleRequest::showHex>, {OnlyWith('l', "-x is for the server role (-l)")}},
    {'b', "BYTES", TakeBufferLength, {OnlyWith('l', "-b is for the server role (-l)")}},
    {'o',
     "a FILE",
     TakeOutput,
     {OnlyWith('l', "-o is for the server role (-l)"),
      NotWith('x', "-o writes the message as it is; -x shows it, so give one of them"),
      NotWith('u', "-o is for a TCP message; a UDP server prints its datagram")}},
    {'k',
     nullptr,
     SetFlag<&ConsoleRequest::keepListening>,
     {OnlyWith('l', "-k is for the server role (-l)"),
      NotWith('u', "-k is for a TCP server; a UDP server (-u) takes one datagram")}},
    {'M', "a COUNT", TakeConnectionCount, {OnlyWith('k', "-M is for a server that keeps listening (-lk)")}},
    {'z',
     nullptr,
     SetFlag<&ConsoleRequest::checkPort>,
     {NotWith('l', "-z is for the client role; a server (-l) does not check a port"),
      NotWith('u', "-z checks a TCP port; -u has no connection to check"),
      NotWith('m', "-z sends nothing; -m and -f give a message to send"),
      NotWith('f', "-z sends nothing; -m and -f give a message to send")}},
    {'4', nullptr, TakeFamily<AddressFamily::IPv4>, {}},
    {'6', nullptr, TakeFamily<AddressFamily::IPv6>, {}},
    {'s', "an ADDRESS", TakeLocalAddress, {}},
    {'w', "SECONDS", TakeTimeLimit, {}},
    {'n', nullptr, SetFlag<&ConsoleRequest::numericOnly>, {}},
    {'N', nullptr, Nothing, {}},
    {'v', nullptr, SetFlag<&ConsoleRequest::verbose>, {}},
    {'h', nullptr, AskForHelp, {}},
};

const Option* FindOption(char letter) {
    for (const Option& option : options) {
        if (option.letter == letter) {
            return &option;
        }
    }
    return nullptr;
}

// The letters of the options given, each once however often it was typed.
using GivenOptions = std::set<char>;

bool IsGiven(const GivenOptions& given, char letter) {
    return given.count(letter) != 0;
}

// The current option of `reader` into `request`: its value if it takes one,
// and what it sets. Returns what is wrong, or "" when it is taken.
std::string TakeOption(OptionReader& reader, ConsoleRequest& request, GivenOptions& given) {
    char letter = reader.Letter();
    const Option* option = FindOption(letter);
    if (option == nullptr) {
        return "unknown option " + QuotedArgument(std::string("-") + letter);
    }
    std::string value;
    if (option->valueName != nullptr && !reader.TakeValue(value)) {
        return std::string("option -") + letter + " needs " + option->valueName;
    }
    given.insert(letter);
    return option->take(request, value);
}

// The first rule of the table that the given options break, or "".
std::string BrokenRule(const GivenOptions& given) {
    for (const Option& option : options) {
        if (!IsGiven(given, option.letter)) {
            continue;
        }
        for (const Rule& rule : option.rules) {
            bool needed = rule.relation == Rule::Relation::OnlyWith;
            if (IsGiven(given, rule.other) != needed) {
                return rule.error;
            }
        }
    }
    return "";
}

// A server takes PORT; a client HOST and PORT.
std::string OperandCountError(const std::vector<std::string>& operands, bool listen) {
    std::size_t wanted = listen ? 1 : 2;
    if (operands.size() < wanted) {
        return listen ? "missing PORT" : operands.empty() ? "missing HOST and PORT" : "missing PORT";
    }
    if (operands.size() > wanted) {
        return "extra operand " + QuotedArgument(operands[wanted]);
    }
    return "";
}

// The role, port and host from the operands, once every option is read;
// returns the first thing wrong, or "" when the request is whole.
std::string CompleteRequest(ConsoleRequest& request, const GivenOptions& given,
                            const std::vector<std::string>& operands, CommandLine::ServiceLookup lookup) {
    bool listen = IsGiven(given, 'l');
    std::string error = OperandCountError(operands, listen);
    if (!error.empty()) {
        return error;
    }
    error = BrokenRule(given);
    if (!error.empty()) {
        return error;
    }
    if (request.message.size() > CommandLine::maxMessageLength) {
        return "the message is " + std::to_string(request.message.size()) + " bytes; at most "
               + std::to_string(CommandLine::maxMessageLength) + " fit the server's buffer";
    }
    error = ParsePortOperand(operands.back(), request, lookup, request.port, request.lastPort);
    if (!error.empty()) {
        return error;
    }
    if (listen) {
        request.action = ConsoleRequest::Action::Server;
        return "";
    }
    // Winsock would take an empty name for this computer, and Linux for no host.
    if (operands.front().empty()) {
        return "HOST is empty";
    }
    request.action = ConsoleRequest::Action::Client;
    request.host = operands.front();
    return "";
}

} // namespace

ConsoleRequest CommandLine::Parse(const std::vector<std::string>& arguments, ServiceLookup lookup) {
    ConsoleRequest request;
    if (arguments.empty()) {
        return request;
    }

    GivenOptions given;
    OptionReader reader(arguments);
    while (reader.Next()) {
        if (reader.IsLong()) {
            const std::string& option = reader.Argument();
            if (option == "--help" || option == "--version") {
                return AloneOrUsageError(arguments, option == "--help" ? ConsoleRequest::Action::Help
                                                                       : ConsoleRequest::Action::Version);
            }
            return UsageError("unknown option " + QuotedArgument(option));
        }
        std::string error = TakeOption(reader, request, given);
        if (!error.empty()) {
            return UsageError(error);
        }
        if (request.action == ConsoleRequest::Action::Help) {
            return AloneOrUsageError(arguments, ConsoleRequest::Action::Help);
        }
    }

    std::string error = CompleteRequest(request, given, reader.Operands(), lookup);
    if (!error.empty()) {
        return UsageError(error);
    }
    return request;
}

std::string CommandLine::Help(const std::string& name) {
    const std::string forms[] = {
        name + " [-46Nnuv] [-m TEXT | -f FILE] HOST PORT",
        name + " -l [-46knuvx] [-b BYTES] [-o FILE] PORT",
        name + " -z [-46nv] HOST PORT[-LAST]",
        "(each also with -s ADDRESS and -w SECONDS)",
        name + "    with no arguments: ask for a role and a port",
        name + " -h | --help | --version",
    };
    std::string help;
    for (const std::string& form : forms) {
        help += (help.empty() ? "Usage: " : "       ") + form + "\n";
    }
    return help
           + "  -l          server: wait on PORT for one message and print it\n"
             "  -k          with -l: keep serving clients, -M COUNT (100) at once, each whole\n"
             "  -z          connect to HOST at each PORT and close without sending\n"
             "  -u          UDP instead of TCP\n"
             "  -4, -6      IPv4 only, IPv6 only (without either: both)\n"
             "  -m TEXT     send TEXT (at most 1024 bytes) instead of the integer 20\n"
             "  -f FILE     send the bytes of FILE, of any length (- for standard input)\n"
             "  -b BYTES    the longest message the server takes (K, M, G, T: 1024^n)\n"
             "  -o FILE     write the message to FILE, whole or not at all\n"
             "  -x          print the message as hex pairs (14 00 00 00)\n"
             "  -s ADDRESS  use this local address alone\n"
             "  -n          numeric addresses only: no name is looked up\n"
             "  -N          end the sending side at the message's end (always done)\n"
             "  -v          say each step on standard error\n"
             "  -w SECONDS  give up any one wait for the network after SECONDS (1 to 86400)\n"
             "PORT is 1 to 65535 or a service name (ssh); -z takes a range too (20-30).\n"
             "Exit status: 0 done, 1 failed (see standard error), 2 wrong usage.\n"
             "The rest is in the manual page: man drennic-console (docs/drennic-console.1).\n";
}

std::string CommandLine::UsageHint(const std::string& name) {
    return "Try '" + name + " -h' for more information.";
}
