#include "test_console/binary_output.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <iostream>

// Whatever is buffered is written in the old mode before the switch.
BinaryOutput::BinaryOutput() {
    std::cout.flush();
    fflush(stdout);
    previousMode = _setmode(_fileno(stdout), _O_BINARY);
}

BinaryOutput::~BinaryOutput() {
    std::cout.flush();
    fflush(stdout);
    if (previousMode != -1) {
        _setmode(_fileno(stdout), previousMode);
    }
}
