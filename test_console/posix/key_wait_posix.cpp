// There is no "pause" command here, so the wait is done as Windows' own does
// it: its prompt, then one key, without Enter and without echo.

#include "test_console/key_wait.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace {

termios savedSettings;

const int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction savedActions[sizeof(interruptingSignals) / sizeof(interruptingSignals[0])];

// The terminal must echo again however the wait ends.
void RestoreTerminalAndRaise(int signalNumber) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void WaitForKeyOnTerminal() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
        return;
    }
    struct sigaction restoring {};
    restoring.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < sizeof(interruptingSignals) / sizeof(interruptingSignals[0]); ++i) {
        sigaction(interruptingSignals[i], &restoring, &savedActions[i]);
    }

    termios singleKey = savedSettings;
    singleKey.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    singleKey.c_cc[VMIN] = 1;
    singleKey.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &singleKey) == 0) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    }

    for (std::size_t i = 0; i < sizeof(interruptingSignals) / sizeof(interruptingSignals[0]); ++i) {
        sigaction(interruptingSignals[i], &savedActions[i], nullptr);
    }
}

} // namespace

void WaitForKeyPress() {
    std::cout << "Press any key to continue . . . " << std::flush;
    if (isatty(STDIN_FILENO)) {
        WaitForKeyOnTerminal();
    } else {
        // A pipe or a file: one byte, or the end of the input.
        std::cin.get();
    }
    std::cout << std::endl;
}
