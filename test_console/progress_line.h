#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

// The one line that shows a long transfer's progress at a terminal: how many
// bytes so far, the rate, and the percentage when the size is known. It
// appears only once the transfer has run for a second, is rewritten in place
// (a carriage return, never a line feed) a few times a second at most, and
// is cleared, leaving the cursor at the start of an empty line, before any
// other line is written and at the end.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::ostream& out, Clock::time_point start);

    // `total` is -1 when the size is not known.
    void Update(long long done, long long total, Clock::time_point now);
    // Takes the line away if it is shown; nothing otherwise.
    void Clear();

    // The line's text: "1.5 MiB of 16.0 MiB (9%), 3.0 MiB/s".
    static std::string Describe(long long done, long long total, double seconds);

private:
    std::ostream& out;
    Clock::time_point start;
    Clock::time_point lastShown;
    std::size_t shownLength = 0;
    bool shown = false;
};
