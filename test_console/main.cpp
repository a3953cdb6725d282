#include "drennic_network/provider/drennic_network_provider.h"
#include "test_console/console_dialogue.h"
#include "test_console/key_wait.h"
#include "test_console/test_routines.h"

#include <iostream>
#include <optional>

int main() {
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
