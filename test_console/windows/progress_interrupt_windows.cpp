#include "test_console/progress_interrupt.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// A draw blocked on a console that does not take output (its text being
// selected) must not keep the interrupt from ending the process.
constexpr ULONGLONG longestWait = 500; // milliseconds

// Runs on a thread of its own that the system starts, while the main thread
// may be drawing the line: no draw may begin after this one, one under way
// ends before the line is taken away, or its rest would be written after.
// FALSE passes the event on to the next handler, the last of which ends the
// process as it always would.
BOOL WINAPI EraseAndPassOn(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        ProgressInterrupt::StopChanges();
        ULONGLONG deadline = GetTickCount64() + longestWait;
        while (ProgressInterrupt::ChangeUnderWay() && GetTickCount64() < deadline) {
            Sleep(1);
        }
        ProgressInterrupt::EraseShownLine();
    }
    return FALSE;
}

} // namespace

ProgressInterrupt::ProgressInterrupt() {
    SetConsoleCtrlHandler(EraseAndPassOn, TRUE);
}

ProgressInterrupt::~ProgressInterrupt() {
    SetConsoleCtrlHandler(EraseAndPassOn, FALSE);
    Showing(0);
}
