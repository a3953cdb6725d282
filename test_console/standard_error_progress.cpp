#include "test_console/standard_error_progress.h"

#include "test_console/terminal.h"

#include <cstdio>
#include <iostream>

int StandardErrorProgress::Columns() {
    return StandardErrorColumns();
}

// The interrupt learns of the line before any of it is written, so that it
// takes away even a line cut short.
void StandardErrorProgress::Draw(const std::string& line) {
    ProgressInterrupt::Showing(line.size());
    std::cerr << '\r' << line << '\r' << std::flush;
}

void StandardErrorProgress::Erase(std::size_t length) {
    std::cerr.flush();
    std::fflush(stderr);
    EraseStandardErrorLine(length);
    ProgressInterrupt::Showing(0);
}
