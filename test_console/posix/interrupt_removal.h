#pragma once

#include <signal.h>

#include <string>

// The hidden temporary file of -o where the file system gives no unnamed
// one. While its name is armed here, SIGINT, SIGTERM, SIGHUP or SIGQUIT
// first removes it (and takes the progress line away, as ProgressInterrupt
// does), then ends the process by that signal's default action, so that
// the exit status is the signal's. A signal ignored when the first name is
// armed stays ignored. The handler, once set, stays for the rest of the
// process, so that it never undoes a handler set after it. SIGKILL cannot
// be caught: where it matters the file has no name at all.
class InterruptRemoval {
public:
    // False when no place is left for the name (it is then not removed).
    static bool Arm(const std::string& path);
    static void Disarm(const std::string& path);

    // While one lives the interrupts wait, so that a temporary file is made,
    // renamed or removed together with its name's arming or disarming, and
    // never half.
    class Deferral {
    public:
        Deferral();
        ~Deferral();

        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;

    private:
        sigset_t previous;
    };
};
