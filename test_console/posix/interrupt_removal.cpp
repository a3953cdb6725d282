#include "test_console/posix/interrupt_removal.h"

#include "test_console/progress_interrupt.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One file of a server at a time; a few places spare.
struct ArmedName {
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");
ArmedName names[4];

struct sigaction ownActions[NSIG];
bool installed = false;

// Only async-signal-safe calls. The progress line's handler, when it was
// set before this one, would do no more than this does; so the default
// action follows, raised again with it in place. Should the process go on
// after all, this handler is put back for the next interrupt.
void RemoveAndEnd(int signalNumber) {
    int saved = errno;
    ProgressInterrupt::EraseShownLine();
    for (ArmedName& name : names) {
        if (name.armed.exchange(false)) {
            unlink(name.path);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    sigaction(signalNumber, &ownActions[signalNumber], nullptr);
    errno = saved;
}

void InstallOnce() {
    if (installed) {
        return;
    }
    installed = true;
    for (int signalNumber : interrupts) {
        struct sigaction& own = ownActions[signalNumber];
        own = {};
        own.sa_handler = RemoveAndEnd;
        sigemptyset(&own.sa_mask);
        for (int other : interrupts) {
            sigaddset(&own.sa_mask, other);
        }
        own.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &own, nullptr);
        }
    }
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : interrupts) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

} // namespace

bool InterruptRemoval::Arm(const std::string& path) {
    if (path.size() >= sizeof(names[0].path)) {
        return false;
    }
    InstallOnce();
    for (ArmedName& name : names) {
        if (!name.armed.load()) {
            std::memcpy(name.path, path.c_str(), path.size() + 1);
            name.armed.store(true);
            return true;
        }
    }
    return false;
}

void InterruptRemoval::Disarm(const std::string& path) {
    for (ArmedName& name : names) {
        if (name.armed.load() && path == name.path) {
            name.armed.store(false);
        }
    }
}

InterruptRemoval::Deferral::Deferral() {
    sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, &previous);
}

InterruptRemoval::Deferral::~Deferral() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
