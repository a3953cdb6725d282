#include "test_console/progress_interrupt.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// Runs on a thread of its own that the system starts. FALSE passes the
// event on to the next handler, the last of which ends the process as it
// always would.
BOOL WINAPI EraseAndPassOn(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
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
