#pragma once

#include "test_console/role_message.h"
#include "test_console/service_port.h"
#include "drennic_network/sockets/address_family.h"

#include <cstddef>
#include <string>
#include <vector>

// The most bytes a count of the command line holds (-b; a server without
// -b takes as many): 2^63 - 1, the largest 64-bit count.
constexpr long long anyMessageLength = 9223372036854775807LL;

// What the console was asked to do by its arguments.
struct ConsoleRequest {
    enum class Action {
        Dialogue,   // no arguments: ask for a role and a port
        Client,     // send one message to host:port
        Server,     // wait on port for one message and print it
        Help,       // -h, --help
        Version,    // --version
        UsageError, // the arguments are wrong; `error` says how
    };

    Action action = Action::Dialogue;
    bool isUdp = false;
    bool showHex = false;
    bool verbose = false; // -v: each step, and each error's name and meaning, on standard error
    bool hasMessage = false;
    std::string message; // the bytes of -m TEXT, when hasMessage
    bool hasFile = false;
    std::string file; // -f FILE: the path whose bytes are the message, or "-" for standard input
    // -b BYTES: the most a server takes; without -b, any length
    // (CommandLine::anyLength), or for UDP the largest datagram.
    long long bufferLength = anyMessageLength;
    bool hasOutput = false;
    std::string output; // -o FILE: where a server writes the message, whole or not at all
    std::string host;
    int port = 0;
    // -z HOST FIRST-LAST: the last port to check, each from `port` on in
    // turn; otherwise `port` again.
    int lastPort = 0;
    // -n: HOST and -s ADDRESS are numeric addresses, and no name is looked up.
    bool numericOnly = false;
    int timeLimitSeconds = 0;   // -w SECONDS; 0 for none
    bool keepListening = false; // -k: a server takes one client after another
    // -M COUNT: with -k, how many clients are served at once (ncat's
    // --max-conns and its default); more wait in the system's queue.
    int maxConnections = 100;
    bool checkPort = false;   // -z: a client connects and closes, sending nothing
    std::string localAddress; // -s ADDRESS: the one local address; empty for all
    // -4, -6; without them HOST may be of either family, and a server takes both.
    AddressFamily family = AddressFamily::Either;
    std::string error;
};

// The console's command line, in netcat's habits: options first, in any
// order and combined (-lux), then the operands.
//
//     NAME [-46Nnuv] [-m TEXT | -f FILE] HOST PORT
//     NAME -l [-46knuvx] [-b BYTES] [-o FILE] PORT
//     NAME -z [-46nv] HOST PORT[-LAST]
//     each with [-s ADDRESS] [-w SECONDS]
//     NAME -h | --help | --version
//
// PORT is a number or a service name of the system's services file.
class CommandLine {
public:
    // The longest message that -m takes: what the server roles' buffer holds.
    static constexpr std::size_t maxMessageLength = serverBufferLength;
    // The largest count of -b, and what a server without -b takes: 2^63 - 1
    // bytes, the most a 64-bit count holds. A file of -f may be as long.
    static constexpr long long anyLength = anyMessageLength;
    // The longest time limit that -w takes: a day.
    static constexpr int maxTimeLimitSeconds = 86400;
    static constexpr int maxConnectionCount = 10000;

    // A service name's port for TCP or UDP, 0 for none (ServicePort).
    using ServiceLookup = int (*)(const std::string& name, bool isUdp);

    // `arguments` are those after the program's name; a PORT that is a name
    // is looked up with `lookup`.
    static ConsoleRequest Parse(const std::vector<std::string>& arguments, ServiceLookup lookup = ServicePort);

    // The text of -h for a program run as `name`, on one screen: the forms,
    // a line for each option, and where the rest is (the manual page).
    static std::string Help(const std::string& name);
    // The line that points a user with wrong arguments to -h.
    static std::string UsageHint(const std::string& name);
};
