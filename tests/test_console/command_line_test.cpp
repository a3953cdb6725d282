#include "test_console/command_line.h"
#include "test_console/role_message.h"
#include "test_console/service_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Action = ConsoleRequest::Action;

// A services file of the tests' own, so that no case hangs on the system's:
// ssh is TCP's alone, domain both transports'.
int TestServices(const std::string& name, bool isUdp) {
    std::istringstream services("ssh 22/tcp\n"
                                "domain 53/tcp\n"
                                "domain 53/udp\n"
                                "http 80/tcp www\n"
                                "http-alt 8080/tcp webcache\n");
    return FindServicePort(services, name, isUdp ? "udp" : "tcp");
}

ConsoleRequest Parse(const std::vector<std::string>& arguments) {
    return CommandLine::Parse(arguments, TestServices);
}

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

TEST_P(CommandLineTest, GivesTheRoleOrSaysWhatIsWrong) {
    const CommandLineCase& c = GetParam();
    ConsoleRequest request = Parse(c.arguments);
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.error, c.error);
    if (c.action == Action::Client || c.action == Action::Server) {
        EXPECT_EQ(request.isUdp, c.isUdp);
        EXPECT_EQ(request.showHex, c.showHex);
        EXPECT_EQ(request.hasMessage, c.hasMessage);
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(request.host, c.host);
        EXPECT_EQ(request.port, c.port);
    }
}

// Exactly the greatest length accepted. The table uses it twice: as it is, 1024 bytes, it must
// parse; with one more "m" it is 1025 bytes and must be refused with that count in the error.
const std::string longest(1024, 'm');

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
        Wrong("PortInHex", {"h", "0x50"},
              "port '0x50' is neither a whole number from 1 to 65535 nor a tcp service of the system's services file"),
        Client("ServiceName", {"h", "http"}, "h", 80), Client("ServiceAlias", {"h", "www"}, "h", 80),
        Client("ServiceNameWithADash", {"h", "http-alt"}, "h", 8080),
        Client("ServiceOfUdp", {"-u", "h", "domain"}, "h", 53, true),
        Wrong("ServiceOfTheOtherTransport", {"-u", "h", "ssh"},
              "port 'ssh' is neither a whole number from 1 to 65535 nor a udp service of the system's services file"),
        Wrong("UnknownService", {"h", "nosuchservice"},
              "port 'nosuchservice' is neither a whole number from 1 to 65535 nor a tcp service of the system's "
              "services file"),
        Server("ServerOnAServiceName", {"-l", "ssh"}, 22),
        Wrong("RangeWithoutPortCheck", {"h", "20-30"}, "port '20-30' is a range, which only -z takes"),
        Client("NumericOnly", {"-n", "127.0.0.1", "1"}, "127.0.0.1", 1),
        Client("NumericOnlyIsNoCheckOfTheParser", {"-n", "localhost", "1"}, "localhost", 1),
        Client("EndAtTheInputsEndIsAlwaysSo", {"-N", "h", "1"}, "h", 1),
        Client("NcHabitsCombined", {"-Nnv", "h", "1"}, "h", 1),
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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One screen (24 lines of 80 columns) under the name it was run as: the
// forms, a line for each option, and where the rest is.
TEST(CommandLineHelp, FitsOneScreenUnderTheNameItRunsAs) {
    for (const std::string& name : {std::string("test_console"), std::string("drennic-console")}) {
        std::string help = CommandLine::Help(name);
        std::vector<std::string> lines = Lines(help);
        EXPECT_LE(lines.size(), 24u) << help;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 79u) << line;
        }
        for (const std::string& form : std::vector<std::string>{
                 "Usage: " + name + " [-46Nnuv] [-m TEXT | -f FILE] HOST PORT",
                 name + " -l [-46knuvx] [-b BYTES] [-o FILE] PORT", name + " -z [-46nv] HOST PORT[-LAST]",
                 name + " -h | --help | --version", "man drennic-console"}) {
            EXPECT_NE(help.find(form), std::string::npos) << form;
        }
        for (const char* option : {"-l", "-k", "-z", "-u", "-4, -6", "-m TEXT", "-f FILE", "-b BYTES", "-o FILE", "-x",
                                   "-s ADDRESS", "-n", "-N", "-v", "-w SECONDS"}) {
            std::size_t starting = 0;
            for (const std::string& line : lines) {
                starting += line.rfind(std::string("  ") + option + " ", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(starting, 1u) << option;
        }
        EXPECT_EQ(CommandLine::UsageHint(name), "Try '" + name + " -h' for more information.");
    }
}

struct PortRangeCase {
    const char* name;
    std::vector<std::string> arguments;
    int first; // 0: wrong usage, `error` says why
    int last;
    std::string error;
};

void PrintTo(const PortRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLinePortRange : public ::testing::TestWithParam<PortRangeCase> {};

// -z HOST FIRST-LAST checks each port in turn; one port is a range of one.
TEST_P(CommandLinePortRange, TakesFirstAndLastForAPortCheck) {
    const PortRangeCase& c = GetParam();
    ConsoleRequest request = Parse(c.arguments);
    if (c.first == 0) {
        EXPECT_EQ(request.action, Action::UsageError);
        EXPECT_EQ(request.error, c.error);
        return;
    }
    EXPECT_EQ(request.action, Action::Client) << request.error;
    EXPECT_TRUE(request.checkPort);
    EXPECT_EQ(request.port, c.first);
    EXPECT_EQ(request.lastPort, c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLinePortRange,
    ::testing::Values(
        PortRangeCase{"OnePort", {"-z", "h", "22"}, 22, 22, ""},
        PortRangeCase{"ServiceName", {"-z", "h", "ssh"}, 22, 22, ""},
        PortRangeCase{"Range", {"-z", "h", "20-30"}, 20, 30, ""},
        PortRangeCase{"RangeOfOne", {"-zv", "h", "7-7"}, 7, 7, ""},
        PortRangeCase{"WholeRange", {"-z", "h", "1-65535"}, 1, 65535, ""},
        PortRangeCase{"Backwards", {"-z", "h", "30-20"}, 0, 0, "port range '30-20' ends before it begins"},
        PortRangeCase{"PastTheLastPort",
                      {"-z", "h", "20-65536"},
                      0,
                      0,
                      "port range '20-65536' is not two whole numbers from 1 to 65535"},
        PortRangeCase{
            "FromZero", {"-z", "h", "0-30"}, 0, 0, "port range '0-30' is not two whole numbers from 1 to 65535"},
        PortRangeCase{"OpenEnded", {"-z", "h", "20-"}, 0, 0, "port '20-' is not a whole number from 1 to 65535"},
        PortRangeCase{"TwoDashes",
                      {"-z", "h", "20-25-30"},
                      0,
                      0,
                      "port range '20-25-30' is not two whole numbers from 1 to 65535"}),
    [](const ::testing::TestParamInfo<PortRangeCase>& info) { return info.param.name; });

// Each option's rule against another: which role it belongs to, and which
// options it cannot be given with. The rule holds whatever order the options
// are typed in; wrong in two ways, the first rule of the table speaks.
TEST(CommandLineRules, EachOptionRefusedOutsideItsRoleOrTransport) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"-l", "-m", "hi", "80"}, "-m is for the client role; a server (-l) only receives"},
        {{"-m", "hi", "-f", "F", "h", "80"}, "-m and -f both give the message; give one of them"},
        {{"-l", "-f", "F", "80"}, "-f is for the client role; a server (-l) only receives"},
        {{"-x", "h", "80"}, "-x is for the server role (-l)"},
        {{"-b", "4K", "h", "80"}, "-b is for the server role (-l)"},
        {{"-o", "O", "h", "80"}, "-o is for the server role (-l)"},
        {{"-lx", "-o", "O", "80"}, "-o writes the message as it is; -x shows it, so give one of them"},
        {{"-o", "O", "-ul", "80"}, "-o is for a TCP message; a UDP server prints its datagram"},
        {{"-k", "h", "80"}, "-k is for the server role (-l)"},
        {{"-lku", "80"}, "-k is for a TCP server; a UDP server (-u) takes one datagram"},
        {{"-lz", "80"}, "-z is for the client role; a server (-l) does not check a port"},
        {{"-zu", "h", "80"}, "-z checks a TCP port; -u has no connection to check"},
        {{"-z", "-m", "hi", "h", "80"}, "-z sends nothing; -m and -f give a message to send"},
        {{"-z", "-f", "F", "h", "80"}, "-z sends nothing; -m and -f give a message to send"},
        {{"-k", "-x", "h", "80"}, "-x is for the server role (-l)"},
        {{"-lk", "-M", "5", "-u", "80"}, "-k is for a TCP server; a UDP server (-u) takes one datagram"},
        {{"-l", "-M", "5", "80"}, "-M is for a server that keeps listening (-lk)"},
    };
    for (const auto& c : cases) {
        ConsoleRequest request = Parse(c.arguments);
        EXPECT_EQ(request.action, Action::UsageError) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

// -k holds each message in memory: 1024 bytes without -b, and -b up to the
// largest int.
// A server that keeps listening streams each message, as -l does: no
// length is its own limit, and -b takes any length.
TEST(CommandLineRules, KeepListeningTakesAnyLengthAsTheServerDoes) {
    ConsoleRequest plain = Parse({"-lk", "80"});
    EXPECT_EQ(plain.action, Action::Server) << plain.error;
    EXPECT_EQ(plain.bufferLength, Parse({"-l", "80"}).bufferLength);
    ConsoleRequest large = Parse({"-lk", "-b", "2G", "80"});
    EXPECT_EQ(large.action, Action::Server) << large.error;
    EXPECT_EQ(large.bufferLength, 2LL << 30);
}

// An option that takes a value and is the last argument says what it needs.
TEST(CommandLineRules, EachValueSaysWhatItNeedsWhenMissing) {
    const struct {
        const char* option;
        const char* error;
    } cases[] = {{"-m", "option -m needs a TEXT"},     {"-f", "option -f needs a FILE"},
                 {"-b", "option -b needs BYTES"},      {"-o", "option -o needs a FILE"},
                 {"-s", "option -s needs an ADDRESS"}, {"-w", "option -w needs SECONDS"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Parse({"-l", c.option}).error, c.error);
    }
    EXPECT_EQ(Parse({"-l", "-o", "", "80"}).error, "option -o needs a FILE");
}

// nc's -n asks for numeric addresses alone, for every role; -N is what the
// client always does, so it changes nothing.
TEST(CommandLineNetcatHabits, TakeNumericOnlyAndTheEndOfInput) {
    EXPECT_FALSE(Parse({"h", "1"}).numericOnly);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-n", "h", "1"}, {"-ln", "1"}, {"-zn", "h", "1-2"}, {"-nN", "-s", "::1", "h", "1"}}) {
        ConsoleRequest request = Parse(arguments);
        EXPECT_NE(request.action, Action::UsageError) << request.error;
        EXPECT_TRUE(request.numericOnly) << arguments.front();
    }
    ConsoleRequest plain = Parse({"-m", "hi", "h", "1"});
    ConsoleRequest ending = Parse({"-N", "-m", "hi", "h", "1"});
    EXPECT_EQ(ending.action, plain.action);
    EXPECT_EQ(ending.message, plain.message);
    EXPECT_EQ(ending.numericOnly, plain.numericOnly);
}

// The services file's lines as the system has them: aliases, comments,
// blanks and tabs, and a protocol that must match.
TEST(ServicesFile, GivesTheServicesPortForItsProtocol) {
    const std::string file = "# Network services\n"
                             "\n"
                             "tcpmux\t\t1/tcp\t\t\t\t# TCP port service multiplexer\n"
                             "ssh\t\t22/tcp\t\t\t\t# SSH Remote Login Protocol\n"
                             "domain\t\t53/udp\n"
                             "http\t\t80/tcp\t\twww\t\t# WorldWideWeb HTTP\n"
                             "kerberos\t88/tcp\t\tkerberos5 krb5 kerberos-sec\n"
                             "broken\t\t70000/tcp\n"
                             "noport\t\t/tcp\n"
                             "#commented\t99/tcp\n"
                             "letters\t\tab/tcp\n";
    const struct {
        const char* name;
        const char* protocol;
        int port;
    } cases[] = {{"ssh", "tcp", 22},   {"ssh", "udp", 0},       {"domain", "udp", 53},       {"domain", "tcp", 0},
                 {"www", "tcp", 80},   {"krb5", "tcp", 88},     {"kerberos-sec", "tcp", 88}, {"broken", "tcp", 0},
                 {"noport", "tcp", 0}, {"commented", "tcp", 0}, {"letters", "tcp", 0},       {"SSH", "tcp", 0},
                 {"", "tcp", 0},       {"tcpmux", "tcp", 1}};
    for (const auto& c : cases) {
        std::istringstream services(file);
        EXPECT_EQ(FindServicePort(services, c.name, c.protocol), c.port) << c.name << "/" << c.protocol;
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
    ConsoleRequest request = Parse(c.arguments);
    EXPECT_EQ(request.action, c.action) << request.error;
    EXPECT_EQ(request.timeLimitSeconds, c.seconds);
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
    ConsoleRequest request = Parse(c.arguments);
    EXPECT_EQ(request.action, c.action) << request.error;
    EXPECT_EQ(request.family, c.family);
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
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-f", "message.bin", "h", "80"}, {"-ufmessage.bin", "h", "80"}}) {
        ConsoleRequest request = Parse(arguments);
        EXPECT_EQ(request.action, Action::Client) << request.error;
        EXPECT_TRUE(request.hasFile);
        EXPECT_EQ(request.file, "message.bin");
        EXPECT_FALSE(request.hasMessage);
    }
    ConsoleRequest fromInput = Parse({"-f", "-", "h", "80"});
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
    ConsoleRequest request = Parse({"-l", "-b", c.bytes, "80"});
    if (c.length == 0) {
        EXPECT_EQ(request.action, Action::UsageError);
        EXPECT_EQ(request.error, "buffer size '" + c.bytes
                                     + "' is not a whole number of bytes from 1 to 9223372036854775807 (with K, M, "
                                       "G or T for 1024, 1024^2, 1024^3, 1024^4)");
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

// Without -b a server takes a message of any length, as nc -l does; so does
// one that keeps listening, each message streamed.
TEST(CommandLineBuffer, IsAnyLengthByDefault) {
    EXPECT_EQ(Parse({"-l", "80"}).bufferLength, CommandLine::anyLength);
    EXPECT_EQ(Parse({"-lk", "80"}).bufferLength, CommandLine::anyLength);
    EXPECT_EQ(Parse({"-lk", "-b", "4G", "80"}).bufferLength, 4LL << 30);
}

// -M COUNT: how many clients a server that keeps listening serves at once,
// 100 without it (ncat's default); for -lk alone.
TEST(CommandLineConnections, TakesACountForAServerThatKeepsListening) {
    EXPECT_EQ(Parse({"-lk", "80"}).maxConnections, 100);
    EXPECT_EQ(Parse({"-lk", "-M", "1", "80"}).maxConnections, 1);
    EXPECT_EQ(Parse({"-lkM10000", "80"}).maxConnections, 10000);
    const std::vector<std::vector<std::string>> wrong = {{"-lk", "-M", "0", "80"}, {"-lk", "-M", "10001", "80"},
                                                         {"-lk", "-M", "x", "80"}, {"-lk", "-M"},
                                                         {"-l", "-M", "5", "80"},  {"-M", "5", "h", "80"}};
    for (const std::vector<std::string>& arguments : wrong) {
        EXPECT_EQ(Parse(arguments).action, Action::UsageError) << arguments[arguments.size() > 2 ? 2 : 0];
    }
    EXPECT_EQ(Parse({"-l", "-M", "5", "80"}).error, "-M is for a server that keeps listening (-lk)");
}

// -o FILE: where a TCP server writes the message; a client, -x and -u have no use for it.
TEST(CommandLineOutput, TakesAFileForATcpServerOnly) {
    ConsoleRequest request = Parse({"-l", "-o", "message.out", "80"});
    EXPECT_EQ(request.action, Action::Server) << request.error;
    EXPECT_TRUE(request.hasOutput);
    EXPECT_EQ(request.output, "message.out");
    const std::vector<std::vector<std::string>> wrong = {{"-o", "message.out", "h", "80"},
                                                         {"-lx", "-o", "message.out", "80"},
                                                         {"-lu", "-o", "message.out", "80"},
                                                         {"-l", "-o", "", "80"},
                                                         {"-l", "80", "-o"},
                                                         {"-l", "-o"}};
    for (const std::vector<std::string>& arguments : wrong) {
        EXPECT_EQ(Parse(arguments).action, Action::UsageError) << arguments.size();
    }
}

} // namespace
