#include "test_console/standard_error_progress.h"

#include "test_console/terminal.h"

#include <cstdio>
#include <iostream>

int StandardErrorProgress::Columns() {
    return StandardErrorColumns();
}

// The interrupt learns of the line before any of it is written, so that it
// takes away even a line cut short. Once it has taken the line over, it
// alone writes to it.
void StandardErrorProgress::Draw(const std::string& line) {
    if (!ProgressInterrupt::BeginChange()) {
        return;
    }
    ProgressInterrupt::Showing(line.size());
    std::cerr << '\r' << line << '\r' << std::flush;
    ProgressInterrupt::EndChange();
}

void StandardErrorProgress::Erase(std::size_t length) {
    if (!ProgressInterrupt::BeginChange()) {
        return;
    }
    std::cerr.flush();
    std::fflush(stderr);
    EraseStandardErrorLine(length);
    ProgressInterrupt::Showing(0);
    ProgressInterrupt::EndChange();
}
