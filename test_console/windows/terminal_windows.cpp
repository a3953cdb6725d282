#include "test_console/terminal.h"

#include <io.h>
#include <stdio.h>

bool StandardOutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}
