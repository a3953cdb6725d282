#include "test_console/terminal.h"

#include <unistd.h>

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}
