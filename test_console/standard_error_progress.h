#pragma once

#include "test_console/progress_interrupt.h"
#include "test_console/progress_line.h"

// Standard error's terminal, for the progress line: its width asked at each
// draw, the line written through std::cerr, and taken away also when the
// process is interrupted while it shows.
class StandardErrorProgress : public ProgressTerminal {
public:
    int Columns() override;
    void Draw(const std::string& line) override;
    void Erase(std::size_t length) override;

private:
    ProgressInterrupt interrupt;
};
