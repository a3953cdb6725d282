#include "test_console/binary_output.h"

#include <iostream>

// POSIX streams never translate line ends; the flush keeps the order of
// what was written before and after.
BinaryOutput::BinaryOutput() : previousMode(0) {
    std::cout.flush();
}

BinaryOutput::~BinaryOutput() {
    std::cout.flush();
}
