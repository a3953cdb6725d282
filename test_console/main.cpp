#include "drennic_network/core/network_core.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "drennic_network/version.h"
#include "test_console/command_line.h"
#include "test_console/command_roles.h"
#include "test_console/console_dialogue.h"
#include "test_console/dialogue_roles.h"
#include "test_console/key_wait.h"
#include "test_console/console_message.h"
#include "test_console/numeric_address.h"
#include "test_console/program_arguments.h"
#include "test_console/program_name.h"
#include "test_console/quoted_argument.h"
#include "test_console/standard_streams.h"
#include "test_console/terminal.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The menu dialogue: one role on 127.0.0.1, then the key wait. Status 0
// after a role, whatever its outcome; 1 if the input ends first.
int RunDialogue() {
    networkProvider.Initialize();
    // The dialogue makes the transfers it always made: one send call and
    // one receive call, the integer 20 into 1024 bytes.
    networkProvider.SetWholeMessage(false);

    ConsoleDialogue dialogue(std::cin, std::cout);
    std::optional<TestSelection> test = dialogue.Ask();
    if (!test) {
        // The input ended before a role and a port were given: nothing was run.
        networkProvider.Shutdown();
        return 1;
    }

    switch (test->selection) {
    case 1: RunTcpClientTest("127.0.0.1", test->port); break;
    case 2: RunTcpServerTest(test->port); break;
    case 3: RunUdpClientTest("127.0.0.1", test->port); break;
    case 4: RunUdpServerTest(test->port); break;
    }

    networkProvider.Shutdown();
    WaitForKeyPress();
    return 0;
}

// -n: each address given is numeric, or one line says which is not. Asked
// of the system's parser alone, so no name reaches a resolver.
bool AddressesAreNumeric(const ConsoleRequest& request) {
    for (const std::string* address : {&request.host, &request.localAddress}) {
        if (!address->empty() && !IsNumericAddress(*address)) {
            WriteConsoleMessage(QuotedArgument(*address) + " is not a numeric address, and -n looks up no name");
            return false;
        }
    }
    return true;
}

// nc sends its standard input; this client sends its own message, and says
// so when standard input may hold something meant to be sent.
void NoteUnsentStandardInput(const ConsoleRequest& request) {
    if (!request.hasMessage && !request.hasFile && !StandardInputIsTerminal()) {
        WriteConsoleMessage("standard input is not sent; -f - sends it");
    }
}

int RunRole(const ConsoleRequest& request) {
    // Standard output carries the message alone: report lines go to
    // standard error, and a write that fails is the program's to report.
    NetworkCore::GetInstance()->SetReportFunction([](const std::string& line) {
        std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::cerr.flush();
    });
    MakeBrokenPipeAWriteError();
    networkProvider.Initialize();
    networkProvider.SetTimeLimit(request.timeLimitSeconds * 1000);
    networkProvider.SetAddressFamily(request.family);
    // A TCP message is whole, or the status says that it was not.
    networkProvider.SetWholeMessage(true);
    int status = 1;
    if (request.numericOnly && !AddressesAreNumeric(request)) {
        // Nothing has been opened.
    } else if (request.action == ConsoleRequest::Action::Server) {
        status = request.keepListening ? RunKeepListeningRole(request) : RunServerRole(request);
    } else if (request.checkPort) {
        status = RunPortCheckRole(request);
    } else {
        NoteUnsentStandardInput(request);
        status = RunClientRole(request);
    }
    networkProvider.Shutdown();
    return status;
}

// The reason quotes its arguments escaped (QuotedArgument).
void WriteUsageError(const std::string& reason) {
    WriteConsoleMessage(reason);
    WriteConsoleLine(CommandLine::UsageHint(ProgramName()));
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor, so that no socket takes the place
    // of a closed standard stream.
    HoldClosedStandardStreams();
    SetProgramName(ProgramNameOf(argc, argv));
    ConsoleRequest request = CommandLine::Parse(ProgramArguments(argc, argv));
    switch (request.action) {
    case ConsoleRequest::Action::Dialogue: return RunDialogue();
    case ConsoleRequest::Action::Help: std::cout << CommandLine::Help(ProgramName()) << std::flush; return 0;
    case ConsoleRequest::Action::Version:
        std::cout << ProgramName() << " " << DRENNIC_NETWORK_VERSION_STRING << std::endl;
        return 0;
    case ConsoleRequest::Action::UsageError:
        // Nothing has been started or opened.
        WriteUsageError(request.error);
        return 2;
    case ConsoleRequest::Action::Client:
    case ConsoleRequest::Action::Server: return RunRole(request);
    }
    return 2;
}
