#pragma once

#include <cstddef>

// While one lives, an interrupt that ends the process (SIGINT, SIGTERM and
// SIGHUP on POSIX; Ctrl-C, Ctrl-Break and closing the console on Windows)
// first takes away the progress line that standard error shows, and then
// takes its course: the handler that was there before, or the default
// action, so that the process ends as it would have, by that signal. A
// signal ignored when it is made stays ignored.
class ProgressInterrupt {
public:
    ProgressInterrupt();
    ~ProgressInterrupt();

    ProgressInterrupt(const ProgressInterrupt&) = delete;
    ProgressInterrupt& operator=(const ProgressInterrupt&) = delete;

    // The length of the line that standard error shows now; 0 for none.
    static void Showing(std::size_t length);
    // Bracket each draw and each erasing of the line. BeginChange gives
    // false once an interrupt has taken the line over, and then nothing may
    // be written to it, for the rest of the process: a Windows console
    // control handler runs on a thread of its own, while the line may still
    // be being drawn. (A POSIX signal handler runs on the drawing thread
    // itself and stops no change.)
    static bool BeginChange();
    static void EndChange();
    // Takes that line away, if there is one. Safe in a signal handler and in
    // a console control handler, so that any interrupt path may call it.
    static void EraseShownLine();
    // For an interrupt handled on a thread of its own: no change begins
    // after this, and whether one is still under way.
    static void StopChanges();
    static bool ChangeUnderWay();
};
