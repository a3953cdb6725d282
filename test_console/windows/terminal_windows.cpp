#include "test_console/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// A console is what GetConsoleMode accepts; _isatty would also say yes for
// the NUL device, where no one reads. A console shows the visible form even
// where it would not act on escape sequences (virtual terminal processing
// off), so both builds show a peer's bytes alike.
bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode) != 0;
}
