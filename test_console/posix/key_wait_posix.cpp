// There is no "pause" command here, so the wait is done as Windows' own does
// it: its prompt, then one key, without Enter and without echo. Only a key
// pressed during the wait ends it, all of that key is taken, and the terminal
// is as it was afterwards, however the wait ends: after the key, while the
// program is stopped (Ctrl-Z), and on any signal that ends the process.

#include "test_console/key_wait.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

namespace {

// What arrives this soon after a key's first byte is the rest of that key: an
// arrow or F1 sends several bytes (ESC [ A, ESC O P), and so does a letter in
// UTF-8; the terminal sends them together.
constexpr std::chrono::milliseconds restOfKeyTime(100);

// Written before any handler is installed; the handlers only read them.
termios savedSettings;
termios waitSettings;
struct sigaction waitActions[NSIG];
struct sigaction savedActions[NSIG];
sigset_t handledSignals;
// Set once the process is ending by a signal: a continue signal that is
// handled after that must not put the wait's mode back.
volatile sig_atomic_t ending = 0;

// The signals that end a process by default and can be caught; the real-time
// signals are added when the set is made, as their range is known only then.
const int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void RestoreTerminal() {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

void SetWaitMode() {
    tcsetattr(STDIN_FILENO, TCSANOW, &waitSettings);
}

void SetDefaultAction(int signalNumber) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
}

// Raises the signal again with its default action, so that the process ends
// (or stops) as it would have, with the same status.
void RaiseWithDefaultAction(int signalNumber) {
    SetDefaultAction(signalNumber);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

// The handlers make only async-signal-safe calls.
void RestoreTerminalAndEnd(int signalNumber) {
    ending = 1;
    RestoreTerminal();
    RaiseWithDefaultAction(signalNumber);
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped.
void RestoreTerminalAndStop(int signalNumber) {
    int savedErrno = errno;
    RestoreTerminal();
    RaiseWithDefaultAction(signalNumber);
    // Continued (or never stopped, in an orphaned process group): wait again.
    sigaction(signalNumber, &waitActions[signalNumber], nullptr);
    SetWaitMode();
    errno = savedErrno;
}

// Also after a stop that could not be caught (SIGSTOP): the shell may have
// changed the terminal's modes in the meantime.
void SetWaitModeAgain(int) {
    int savedErrno = errno;
    if (!ending) {
        SetWaitMode();
    }
    errno = savedErrno;
}

void MakeHandledSignals() {
    sigemptyset(&handledSignals);
    for (int signalNumber : endingSignals) {
        sigaddset(&handledSignals, signalNumber);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        sigaddset(&handledSignals, signalNumber);
    }
    sigaddset(&handledSignals, SIGTSTP);
    sigaddset(&handledSignals, SIGCONT);
}

// A signal that the program was started with ignored stays ignored.
void InstallHandlers() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&handledSignals, signalNumber) != 1) {
            continue;
        }
        struct sigaction& action = waitActions[signalNumber];
        action = {};
        action.sa_handler = signalNumber == SIGTSTP   ? RestoreTerminalAndStop
                            : signalNumber == SIGCONT ? SetWaitModeAgain
                                                      : RestoreTerminalAndEnd;
        // One handler at a time, so none undoes what another has just done.
        action.sa_mask = handledSignals;
        if (sigaction(signalNumber, nullptr, &savedActions[signalNumber]) == 0
            && savedActions[signalNumber].sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

void PutBackHandlers() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&handledSignals, signalNumber) == 1) {
            sigaction(signalNumber, &savedActions[signalNumber], nullptr);
        }
    }
}

void DiscardRestOfKey() {
    auto deadline = std::chrono::steady_clock::now() + restOfKeyTime;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (input.revents & POLLIN) == 0) {
            return;
        }
        char rest[64];
        ssize_t got = read(STDIN_FILENO, rest, sizeof(rest));
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return;
        }
    }
}

void ReadOneKey() {
    char key;
    ssize_t got;
    while ((got = read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) {
        DiscardRestOfKey();
    }
}

void WaitForKeyOnTerminal() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
        return;
    }
    waitSettings = savedSettings;
    waitSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    waitSettings.c_cc[VMIN] = 1;
    waitSettings.c_cc[VTIME] = 0;

    // No signal is handled halfway through setting up or putting back.
    MakeHandledSignals();
    sigset_t outside;
    sigprocmask(SIG_BLOCK, &handledSignals, &outside);
    InstallHandlers();
    // What was typed before the wait began (a line typed while a server
    // role waited, a terminal's answer) is dropped: it is not a key press.
    bool waiting = tcsetattr(STDIN_FILENO, TCSAFLUSH, &waitSettings) == 0;
    sigprocmask(SIG_SETMASK, &outside, nullptr);

    if (waiting) {
        ReadOneKey();
    }

    sigprocmask(SIG_BLOCK, &handledSignals, nullptr);
    RestoreTerminal();
    PutBackHandlers();
    sigprocmask(SIG_SETMASK, &outside, nullptr);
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
