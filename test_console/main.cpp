#include "drennic_network/provider/drennic_network_provider.h"
#include "drennic_network/version.h"
#include "test_console/command_line.h"
#include "test_console/command_roles.h"
#include "test_console/console_dialogue.h"
#include "test_console/dialogue_roles.h"
#include "test_console/key_wait.h"
#include "test_console/program_arguments.h"
#include "test_console/received_text.h"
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

    ConsoleDialogue dialogue(std::cin, std::cout);
    std::optional<TestSelection> test = dialogue.Ask();
    if (!test) {
        // The input ended before a role and a port were given: nothing was run.
        networkProvider.Shutdown();
        return 1;
    }

    switch (test->selection) {
    case 1:
        RunTcpClientTest("127.0.0.1", test->port);
        break;
    case 2:
        RunTcpServerTest(test->port);
        break;
    case 3:
        RunUdpClientTest("127.0.0.1", test->port);
        break;
    case 4:
        RunUdpServerTest(test->port);
        break;
    }

    networkProvider.Shutdown();
    WaitForKeyPress();
    return 0;
}

int RunRole(const ConsoleRequest& request) {
    networkProvider.Initialize();
    networkProvider.SetTimeLimit(request.timeLimitSeconds * 1000);
    int status = request.action == ConsoleRequest::Action::Server ? RunServerRole(request) : RunClientRole(request);
    networkProvider.Shutdown();
    return status;
}

// The reason quotes its arguments escaped (QuotedArgument); at a terminal
// the line is also shown in the terminal's character set.
void WriteUsageError(const std::string& reason) {
    ConsoleUtf8Output utf8;
    std::string line = "test_console: " + reason + "\n";
    WriteReceivedBytes(std::cerr, line.data(), line.size(), StandardErrorText());
    std::cerr << CommandLine::UsageHint() << std::endl;
}

} // namespace

int main(int argc, char* argv[]) {
    ConsoleRequest request = CommandLine::Parse(ProgramArguments(argc, argv));
    switch (request.action) {
    case ConsoleRequest::Action::Dialogue:
        return RunDialogue();
    case ConsoleRequest::Action::Help:
        std::cout << CommandLine::Help() << std::flush;
        return 0;
    case ConsoleRequest::Action::Version:
        std::cout << "test_console " << DRENNIC_NETWORK_VERSION_STRING << std::endl;
        return 0;
    case ConsoleRequest::Action::UsageError:
        // Nothing has been started or opened.
        WriteUsageError(request.error);
        return 2;
    case ConsoleRequest::Action::Client:
    case ConsoleRequest::Action::Server:
        return RunRole(request);
    }
    return 2;
}
