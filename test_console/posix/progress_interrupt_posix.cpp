#include "test_console/progress_interrupt.h"

#include <signal.h>

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction ownActions[NSIG];
struct sigaction previousActions[NSIG];
bool installed[NSIG];

// Only async-signal-safe calls. The previous action runs by the signal
// itself, raised again with it in place; should that handler return, the
// process goes on, and this one is put back for the next interrupt.
void EraseAndGoOn(int signalNumber) {
    ProgressInterrupt::EraseShownLine();
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    sigaction(signalNumber, &ownActions[signalNumber], nullptr);
}

} // namespace

ProgressInterrupt::ProgressInterrupt() {
    for (int signalNumber : interrupts) {
        struct sigaction& own = ownActions[signalNumber];
        own = {};
        own.sa_handler = EraseAndGoOn;
        sigemptyset(&own.sa_mask);
        // A send or receive that the signal interrupts goes on.
        own.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        previousActions[signalNumber] = previous;
        installed[signalNumber] = sigaction(signalNumber, &own, nullptr) == 0;
    }
}

ProgressInterrupt::~ProgressInterrupt() {
    for (int signalNumber : interrupts) {
        // A handler set after this one (the -o file's removal) stays.
        struct sigaction current {};
        if (installed[signalNumber] && sigaction(signalNumber, nullptr, &current) == 0
            && current.sa_handler == EraseAndGoOn) {
            sigaction(signalNumber, &previousActions[signalNumber], nullptr);
        }
        installed[signalNumber] = false;
    }
    Showing(0);
}
