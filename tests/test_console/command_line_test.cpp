/*
 * Feeds argument lists to CommandLine::Parse and compares the ConsoleRequest that comes back with
 * the expected role, options, operands and error text; the help text is searched for the phrases
 * it must hold. The main table is built by small helper functions, so a row gives just what
 * differs from the defaults, while time limits, address families and buffer sizes have tables and
 * fixtures of their own. In the parameterised tests a row travels from its table through GetParam
 * to one Parse call and then to the checks. Nothing here opens a socket or a file, and the tests
 * share no changing state, so they may run in any order.
 */
#include "test_console/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Action = ConsoleRequest::Action;

// One row of the main table. The defaults describe a request with nothing asked for, so a field
// that a row leaves alone is still an expectation: a TCP client row also demands that showHex is
// false and the message empty.
struct CommandLineCase {
    const char* name = "";
    // The program's own name is not among them: an empty list stands for a program started without
    // arguments.
    std::vector<std::string> arguments;
    Action action = Action::Dialogue;
    bool isUdp = false;
    bool showHex = false;
    // Kept apart from the text because an empty message is still a message: -m with "" must give
    // true here and an empty string below.
    bool hasMessage = false;
    // A std::string rather than a C string, since a message may hold a zero byte and must then be
    // compared over its full length.
    std::string message;
    std::string host;
    // Port 0 is refused on the command line, so 0 can stand for no port expected.
    int port = 0;
    // The whole expected error text, not a part of it; it stays empty for rows that must parse.
    std::string error;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as the type. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// The base of the other builders: Client, Server and Wrong call it and then fill in their own
// fields. The table uses it directly for the dialogue, help and version, where the action is the
// whole answer.
CommandLineCase Asking(const char* name, std::vector<std::string> arguments, Action action) {
    CommandLineCase c;
    c.name = name;
    c.arguments = std::move(arguments);
    c.action = action;
    return c;
}

// Expects the client role. The port is given as a number apart from the arguments, so a row can
// show the conversion: "0080" must come out as 80, not as an octal value or an error.
CommandLineCase Client(const char* name, std::vector<std::string> arguments, std::string host, int port,
                       bool isUdp = false) {
    CommandLineCase c = Asking(name, std::move(arguments), Action::Client);
    c.host = std::move(host);
    c.port = port;
    c.isUdp = isUdp;
    return c;
}

// Wraps a finished row, taking it by value and handing back the changed copy. The flag is set
// whatever the text is, so an empty text still expects hasMessage to be true.
CommandLineCase WithMessage(CommandLineCase c, std::string message) {
    c.hasMessage = true;
    c.message = std::move(message);
    return c;
}

// The host stays empty, so a server row also checks that Parse puts nothing there: a server's one
// operand is its port.
CommandLineCase Server(const char* name, std::vector<std::string> arguments, int port, bool isUdp = false,
                       bool showHex = false) {
    CommandLineCase c = Asking(name, std::move(arguments), Action::Server);
    c.port = port;
    c.isUdp = isUdp;
    c.showHex = showHex;
    return c;
}

// Expects a refusal. The error must match to the last character, so a change of wording in the
// parser has to be made in these rows too.
CommandLineCase Wrong(const char* name, std::vector<std::string> arguments, std::string error) {
    CommandLineCase c = Asking(name, std::move(arguments), Action::UsageError);
    c.error = std::move(error);
    return c;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Runs once for each row of the table below. EXPECT is used throughout rather than ASSERT, so one
// run reports every field that differs.
TEST_P(CommandLineTest, GivesTheRoleOrSaysWhatIsWrong) {
    const CommandLineCase& c = GetParam();
    ConsoleRequest request = CommandLine::Parse(c.arguments);
    EXPECT_EQ(request.action, c.action);
    // Compared for successful rows as well: their expected error is empty, so a request that
    // parses must not carry a leftover message.
    EXPECT_EQ(request.error, c.error);
    // Only a client or server request has settings to act on. For the other actions the fields are
    // not compared, so what Parse had already read before it met --help or an error is left open.
    if (c.action == Action::Client || c.action == Action::Server) {
        EXPECT_EQ(request.isUdp, c.isUdp);
        EXPECT_EQ(request.showHex, c.showHex);
        EXPECT_EQ(request.hasMessage, c.hasMessage);
        // The comparison goes by length, so the four-byte message with a zero byte in its second
        // place is checked to its end.
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(request.host, c.host);
        EXPECT_EQ(request.port, c.port);
    }
}

// Exactly the greatest length accepted. The table uses it twice: as it is, 1024 bytes, it must
// parse; with one more "m" it is 1025 bytes and must be refused with that count in the error.
const std::string longest(1024, 'm');

// Rows worth tracing: in "-umhi" the u is an option, then m takes the remaining "hi" as its text.
// In "-l64" the 6 and the 4 are two options that clash. Options end at the first operand, so "-u"
// after "h" and "1" is an extra operand. In quoted errors a control byte shows as ^ and the
// character 0x40 away: 0x1b becomes ^[ and 0x7f becomes ^?. The byte 0x9b shows as \x9b, while the
// UTF-8 letter stays as typed. The closing lambda turns each name into a test name, so names must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Asking("NoArgumentsIsTheDialogue", {}, Action::Dialogue),
        // Clients
        Client("TcpClient", {"127.0.0.1", "5000"}, "127.0.0.1", 5000),
        Client("HostName", {"localhost", "5000"}, "localhost", 5000),
        Client("UdpClient", {"-u", "10.0.0.2", "7"}, "10.0.0.2", 7, true),
        Client("LowestAndHighestPort", {"h", "65535"}, "h", 65535),
        Client("LeadingZerosAreStillDecimal", {"h", "0080"}, "h", 80),
        Client("DoubleDashEndsTheOptions", {"-u", "--", "h", "1"}, "h", 1, true),
        Client("RepeatedOption", {"-u", "-u", "h", "1"}, "h", 1, true),
        Client("LoneDashIsAnOperand", {"-u", "-", "1"}, "-", 1, true),
        WithMessage(Client("Message", {"-m", "hello", "h", "1"}, "h", 1), "hello"),
        WithMessage(Client("MessageAttached", {"-mhello", "h", "1"}, "h", 1), "hello"),
        WithMessage(Client("MessageAfterUdpInOneGroup", {"-um", "hi", "h", "1"}, "h", 1, true), "hi"),
        WithMessage(Client("MessageAttachedInAGroup", {"-umhi", "h", "1"}, "h", 1, true), "hi"),
        WithMessage(Client("MessageBeforeUdp", {"-m", "hi", "-u", "h", "1"}, "h", 1, true), "hi"),
        WithMessage(Client("EmptyMessage", {"-m", "", "h", "1"}, "h", 1), ""),
        WithMessage(Client("MessageThatLooksLikeAnOption", {"-m", "-l", "h", "1"}, "h", 1), "-l"),
        WithMessage(Client("MessageThatEndsOptionsElsewhere", {"-m", "--", "h", "1"}, "h", 1), "--"),
        // Letters after -m are its text, not more options.
        WithMessage(Client("MessageAttachedTakesTheRest", {"-mlux", "h", "1"}, "h", 1), "lux"),
        WithMessage(Client("MessageOfBinaryBytes", {"-m", std::string("a\0\x1b\n", 4), "h", "1"}, "h", 1),
                    std::string("a\0\x1b\n", 4)),
        WithMessage(Client("LongestMessage", {"-m", longest, "h", "1"}, "h", 1), longest),
        WithMessage(Client("LastMessageCounts", {"-m", "a", "-m", "b", "h", "1"}, "h", 1), "b"),
        // Servers
        Server("TcpServer", {"-l", "5000"}, 5000), Server("UdpServer", {"-l", "-u", "5000"}, 5000, true),
        Server("Combined", {"-lu", "5000"}, 5000, true), Server("CombinedWithHex", {"-lux", "5000"}, 5000, true, true),
        Server("AnyOrder", {"-x", "-u", "-l", "5000"}, 5000, true, true),
        Server("AnyOrderCombined", {"-xl", "5000"}, 5000, false, true),
        // Help and version stand alone; with anything else what is wanted is unclear
        Asking("ShortHelp", {"-h"}, Action::Help), Asking("LongHelp", {"--help"}, Action::Help),
        Asking("Version", {"--version"}, Action::Version),
        Wrong("HelpWithAnOperand", {"-h", "junk"}, "-h, --help and --version take no other option or operand"),
        Wrong("HelpInAGroup", {"-lh", "x", "y", "z"}, "-h, --help and --version take no other option or operand"),
        Wrong("HelpAfterOptions", {"-u", "--help"}, "-h, --help and --version take no other option or operand"),
        Wrong("VersionWithHelp", {"--version", "-h"}, "-h, --help and --version take no other option or operand"),
        Wrong("VersionWithRole", {"--version", "-l", "5000"},
              "-h, --help and --version take no other option or operand"),
        // Arguments in messages are quoted with what could drive a terminal escaped, on one line
        Wrong("ControlsInAPort", {"-l", "\x1b]0;PWNED\a\x1b[?1049h"},
              "port '^[]0;PWNED^G^[[?1049h' is not a whole number from 1 to 65535"),
        Wrong("LineBreakInAnOperand", {"h", "1", "two\nlines"}, "extra operand 'two^Jlines'"),
        Wrong("C1InAnOption",
              {"--\x9b"
               "6n"},
              "unknown option '--\\x9b6n'"),
        Wrong("ControlAsAnOption", {"-\a"}, "unknown option '-^G'"),
        Wrong("Utf8InATimeLimit", {"-w", "caf\xc3\xa9", "h", "1"},
              "time limit 'caf\xc3\xa9' is not a whole number of seconds from 1 to 86400"),
        // Wrong usage
        Wrong("UnknownOption", {"-q", "h", "1"}, "unknown option '-q'"),
        Wrong("UnknownOptionInAGroup", {"-lq", "1"}, "unknown option '-q'"),
        Wrong("UnknownLongOption", {"--listen", "1"}, "unknown option '--listen'"),
        Wrong("NegativePortIsAnOption", {"-l", "-5"}, "unknown option '-5'"),
        Wrong("MessageWithoutText", {"h", "1", "-m"}, "extra operand '-m'"),
        Wrong("MessageTextMissing", {"-m"}, "option -m needs a TEXT"),
        Wrong("MessageTextMissingInAGroup", {"-um"}, "option -m needs a TEXT"),
        Wrong("TimeLimitMissing", {"-l", "-w"}, "option -w needs SECONDS"),
        Wrong("TimeLimitTakesTheRest", {"-w5l", "80"},
              "time limit '5l' is not a whole number of seconds from 1 to 86400"),
        Wrong("NothingButAnOption", {"-u"}, "missing HOST and PORT"),
        Wrong("OnlyDoubleDash", {"--"}, "missing HOST and PORT"),
        Wrong("ClientWithoutPort", {"localhost"}, "missing PORT"), Wrong("ServerWithoutPort", {"-l"}, "missing PORT"),
        Wrong("ClientWithExtraOperand", {"h", "1", "2"}, "extra operand '2'"),
        Wrong("ServerWithExtraOperand", {"-l", "h", "1"}, "extra operand '1'"),
        Wrong("OptionAfterOperands", {"h", "1", "-u"}, "extra operand '-u'"),
        Wrong("PortZero", {"h", "0"}, "port '0' is not a whole number from 1 to 65535"),
        Wrong("PortTooLargeDoesNotWrap", {"-l", "70000"}, "port '70000' is not a whole number from 1 to 65535"),
        Wrong("PortJustTooLarge", {"h", "65536"}, "port '65536' is not a whole number from 1 to 65535"),
        Wrong("PortFarTooLarge", {"h", "99999999999999999999"},
              "port '99999999999999999999' is not a whole number from 1 to 65535"),
        Wrong("PortWithSign", {"h", "+80"}, "port '+80' is not a whole number from 1 to 65535"),
        Wrong("PortWithBlank", {"h", "80 "}, "port '80 ' is not a whole number from 1 to 65535"),
        Wrong("PortInHex", {"h", "0x50"}, "port '0x50' is not a whole number from 1 to 65535"),
        Wrong("PortName", {"h", "http"}, "port 'http' is not a whole number from 1 to 65535"),
        Wrong("EmptyPort", {"h", ""}, "port '' is not a whole number from 1 to 65535"),
        Wrong("LoneDashAsPort", {"-l", "-"}, "port '-' is not a whole number from 1 to 65535"),
        // What was typed is quoted with its control bytes in caret notation: one line, no escape sequence.
        Wrong("PortWithControlBytes", {"h", "1\n\x1b[2J\t"}, "port '1^J^[[2J^I' is not a whole number from 1 to 65535"),
        Wrong("UnknownOptionOfAControlByte", {"-\x7f", "h", "1"}, "unknown option '-^?'"),
        Wrong("MessageTooLong", {"-m", longest + "m", "h", "1"},
              "the message is 1025 bytes; at most 1024 fit the server's buffer"),
        Wrong("MessageForAServer", {"-l", "-m", "hi", "1"}, "-m is for the client role; a server (-l) only receives"),
        Wrong("HexForAClient", {"-x", "h", "1"}, "-x is for the server role (-l)"),
        Wrong("BothFamilies", {"-4", "-6", "h", "1"}, "-4 and -6 exclude each other"),
        Wrong("BothFamiliesInAGroup", {"-l64", "1"}, "-4 and -6 exclude each other"),
        Wrong("EmptyHost", {"", "1"}, "HOST is empty"), Wrong("EmptyHostOverUdp", {"-u6", "", "1"}, "HOST is empty")),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// Looks for phrases instead of comparing the whole text, so the help can be reworded around them.
// A new option or limit needs its phrase added here to be covered.
TEST(CommandLineHelp, DocumentsEveryFormAndOption) {
    std::string help = CommandLine::Help();
    // The blank after "-4" and "-6" matters: the usage forms hold "-4|-6]", which does not match,
    // so each option must also appear elsewhere with a blank behind it.
    for (const char* part :
         {"[-4|-6] [-uv] [-w SECONDS] [-m TEXT | -f FILE] HOST PORT",
          "-l [-4|-6] [-uvx] [-w SECONDS] [-b BYTES] [-o FILE] PORT", "-4 ", "-6 ", "IPv6", "-h | --help", "--version",
          "-lux", "1 to 65535", "1024", "Exit status", "14 00 00 00", "1 to 86400", "10060", "standard input",
          "9223372036854775807", "-o FILE", "standard error", "see the manual page drennic-console(1)"}) {
        // The missing phrase is printed and the loop goes on, so one run names each phrase that is
        // absent.
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

// A row for -w. It has no default values, so each row must give its four fields in this order.
struct TimeLimitCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    // 0 means that no limit was asked for. It cannot be mistaken for a typed value, because the
    // accepted range starts at 1.
    int seconds;
};

void PrintTo(const TimeLimitCase& c, std::ostream* os) {
    *os << c.name;
}

// A fixture of its own, because these rows have another type than those of the main table.
class CommandLineTimeLimit : public ::testing::TestWithParam<TimeLimitCase> {};

// -w takes its SECONDS as -m takes its TEXT: in the same argument or the next.
TEST_P(CommandLineTimeLimit, TakesSecondsForEitherRole) {
    const TimeLimitCase& c = GetParam();
    ConsoleRequest request = CommandLine::Parse(c.arguments);
    // On a mismatch the parser's own error is printed, which tells why a row that should parse was
    // refused.
    EXPECT_EQ(request.action, c.action) << request.error;
    EXPECT_EQ(request.timeLimitSeconds, c.seconds);
    // Every row ends in port 80. A wrong value here would mean that -w took too many or too few
    // arguments and shifted the operands.
    EXPECT_EQ(request.port, 80);
}

// In "-uw30" the w takes the rest of its argument, 30. In "-lxw" nothing follows the w, so the
// next argument, 1, is the limit and 80 remains as the port. In the last row the second "-w" is
// the text of -m and must not replace the limit of 2. 86400 is the top of the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTimeLimit,
    ::testing::Values(TimeLimitCase{"NoneByDefault", {"h", "80"}, Action::Client, 0},
                      TimeLimitCase{"ClientNextArgument", {"-w", "5", "h", "80"}, Action::Client, 5},
                      TimeLimitCase{"ClientSameArgument", {"-uw30", "h", "80"}, Action::Client, 30},
                      TimeLimitCase{"ServerCombined", {"-lxw", "1", "80"}, Action::Server, 1},
                      TimeLimitCase{"ServerLongest", {"-l", "-w", "86400", "80"}, Action::Server, 86400},
                      TimeLimitCase{"LastOneCounts", {"-w", "1", "-w", "7", "h", "80"}, Action::Client, 7},
                      TimeLimitCase{"BeforeAMessage", {"-w", "2", "-m", "-w", "h", "80"}, Action::Client, 2}),
    [](const ::testing::TestParamInfo<TimeLimitCase>& info) { return info.param.name; });

// A row for -4 and -6. The host is kept beside the family to show that the chosen family does not
// alter the operand.
struct FamilyCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    AddressFamily family;
    // Empty for the server rows, which have no HOST operand.
    std::string host;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineFamily : public ::testing::TestWithParam<FamilyCase> {};

// Without -4 or -6 both families are taken; an IPv6 literal is a HOST like
// any other, whatever it holds.
TEST_P(CommandLineFamily, ChoosesTheAddressFamily) {
    const FamilyCase& c = GetParam();
    ConsoleRequest request = CommandLine::Parse(c.arguments);
    EXPECT_EQ(request.action, c.action) << request.error;
    EXPECT_EQ(request.family, c.family);
    // The host must come back exactly as typed, with a scope such as "%2" still on it.
    EXPECT_EQ(request.host, c.host);
}

// The digits behave as any other option letter: in "-lu6x" the 6 stands between u and x, and the
// group is read on after it. "-44" repeats one choice and is accepted, whereas -4 together with -6
// is refused in the main table. "::1::" passes even with -4, because the parser does not judge the
// form of an address.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFamily,
    ::testing::Values(FamilyCase{"EitherByDefault", {"h", "80"}, Action::Client, AddressFamily::Either, "h"},
                      FamilyCase{"ServerEitherByDefault", {"-l", "80"}, Action::Server, AddressFamily::Either, ""},
                      FamilyCase{"IPv4", {"-4", "h", "80"}, Action::Client, AddressFamily::IPv4, "h"},
                      FamilyCase{"IPv6", {"-6", "::1", "80"}, Action::Client, AddressFamily::IPv6, "::1"},
                      FamilyCase{"IPv6InAGroup", {"-lu6x", "80"}, Action::Server, AddressFamily::IPv6, ""},
                      FamilyCase{"IPv4Twice", {"-44", "h", "80"}, Action::Client, AddressFamily::IPv4, "h"},
                      FamilyCase{
                          "ScopedLiteral", {"fe80::1%2", "80"}, Action::Client, AddressFamily::Either, "fe80::1%2"},
                      FamilyCase{"MalformedLiteralIsTheResolversToRefuse",
                                 {"-4", "::1::", "80"},
                                 Action::Client,
                                 AddressFamily::IPv4,
                                 "::1::"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

// -f names the file whose bytes are the message; it is read only when the
// role runs, so a file that is not there is no usage error.
TEST(CommandLineFile, TakesAPathOrStandardInputForTheClient) {
    // The same path in its two spellings: as the next argument, and attached in a group, where u
    // is read first and f takes the remaining "message.bin".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-f", "message.bin", "h", "80"}, {"-ufmessage.bin", "h", "80"}}) {
        ConsoleRequest request = CommandLine::Parse(arguments);
        EXPECT_EQ(request.action, Action::Client) << request.error;
        EXPECT_TRUE(request.hasFile);
        EXPECT_EQ(request.file, "message.bin");
        // A file does not count as a message given on the command line; the two flags let the
        // caller tell the sources apart.
        EXPECT_FALSE(request.hasMessage);
    }
    // A lone "-" is kept as the path and not turned into anything else here, so the code that runs
    // the role has to recognise it.
    ConsoleRequest fromInput = CommandLine::Parse({"-f", "-", "h", "80"});
    EXPECT_EQ(fromInput.action, Action::Client) << fromInput.error;
    EXPECT_EQ(fromInput.file, "-");
}

// A row for -b. Only the size's text varies; the test puts the same server command line around it.
struct BufferCase {
    const char* name;
    std::string bytes;
    // A 64-bit type, since rows go past the int range, up to 9223372036854775807.
    long long length; // 0: wrong usage
};

void PrintTo(const BufferCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineBuffer : public ::testing::TestWithParam<BufferCase> {};

// -b BYTES: a whole number with K, M, G or T for powers of 1024, from 1 to
// the largest 64-bit count; nothing wraps, and nothing else is taken.
TEST_P(CommandLineBuffer, TakesWholeBytesWithAnOptionalUnit) {
    const BufferCase& c = GetParam();
    // The text is always an argument of its own after -b. So "-1" is read as a size and refused as
    // one, not as an unknown option, and the empty text is an empty size, not a missing one.
    ConsoleRequest request = CommandLine::Parse({"-l", "-b", c.bytes, "80"});
    // 0 is free to mark a refusal because no accepted size is 0: "0" and "0K" are themselves among
    // the refused rows.
    if (c.length == 0) {
        EXPECT_EQ(request.action, Action::UsageError);
        // The text is put in as typed, which is exact for these rows because none holds a control
        // byte that would be escaped.
        EXPECT_EQ(request.error, "buffer size '" + c.bytes
                                     + "' is not a whole number of bytes from 1 to 9223372036854775807 (with K, M, "
                                       "G or T for 1024, 1024^2, 1024^3, 1024^4)");
        // A refused request has no buffer length to compare, so the checks for success must not be
        // reached.
        return;
    }
    EXPECT_EQ(request.action, Action::Server) << request.error;
    EXPECT_EQ(request.bufferLength, c.length);
}

// The limit is tested from both sides. 8388607T is (2^23 - 1) * 2^40 = 2^63 - 2^40, which still
// fits. 8388608T is 2^23 * 2^40 = 2^63, one more than the largest count, and so is 8589934592G,
// 2^33 * 2^30; both must be refused after the multiplication, though their digits alone are in
// range. "2147483648" and "2G" would break a parser that went through a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineBuffer,
    ::testing::Values(
        BufferCase{"One", "1", 1}, BufferCase{"Plain", "65536", 65536}, BufferCase{"Kibibytes", "4K", 4096},
        BufferCase{"Mebibytes", "16M", 16 << 20}, BufferCase{"Gibibyte", "1G", 1 << 30},
        BufferCase{"LargestInt", "2147483647", 2147483647}, BufferCase{"OneMoreThanAnInt", "2147483648", 2147483648LL},
        BufferCase{"TwoGibibytes", "2G", 2LL << 30}, BufferCase{"Tebibytes", "3T", 3LL << 40},
        BufferCase{"Largest", "9223372036854775807", 9223372036854775807LL},
        BufferCase{"LargestInTebibytes", "8388607T", 8388607LL << 40}, BufferCase{"Zero", "0", 0},
        BufferCase{"ZeroKibibytes", "0K", 0}, BufferCase{"OneMoreThanTheLargest", "9223372036854775808", 0},
        BufferCase{"TwoToTheSixtyThreeInTebibytes", "8388608T", 0},
        BufferCase{"TwoToTheSixtyThreeInGibibytes", "8589934592G", 0}, BufferCase{"LowerCaseUnit", "4k", 0},
        BufferCase{"UnitAlone", "K", 0}, BufferCase{"TwoUnits", "4KK", 0}, BufferCase{"Negative", "-1", 0},
        BufferCase{"Empty", "", 0}, BufferCase{"Huge", "99999999999999999999", 0}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

// Without -b a server takes a message of any length, as nc -l does.
TEST(CommandLineBuffer, IsAnyLengthByDefault) {
    // Compared with the named constant, so the test holds whatever number stands for no limit.
    EXPECT_EQ(CommandLine::Parse({"-l", "80"}).bufferLength, CommandLine::anyLength);
}

// -o FILE: where a TCP server writes the message; a client, -x and -u have no use for it.
TEST(CommandLineOutput, TakesAFileForATcpServerOnly) {
    ConsoleRequest request = CommandLine::Parse({"-l", "-o", "message.out", "80"});
    EXPECT_EQ(request.action, Action::Server) << request.error;
    EXPECT_TRUE(request.hasOutput);
    EXPECT_EQ(request.output, "message.out");
    // Refused in turn for: the client role, -x beside -o, -u beside -o, an empty file name, an -o
    // that comes after the operand, and an -o with no file name behind it.
    const std::vector<std::vector<std::string>> wrong = {{"-o", "message.out", "h", "80"},
                                                         {"-lx", "-o", "message.out", "80"},
                                                         {"-lu", "-o", "message.out", "80"},
                                                         {"-l", "-o", "", "80"},
                                                         {"-l", "80", "-o"},
                                                         {"-l", "-o"}};
    for (const std::vector<std::string>& arguments : wrong) {
        // Only the action is checked, so the wording of these errors may change without touching
        // this test.
        EXPECT_EQ(CommandLine::Parse(arguments).action, Action::UsageError) << arguments.size();
    }
}

} // namespace
