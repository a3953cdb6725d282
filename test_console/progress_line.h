#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Where a progress line is drawn: standard error's terminal in the program
// (StandardErrorProgress), a stand-in in tests.
class ProgressTerminal {
public:
    virtual ~ProgressTerminal() = default;

    // The width at this moment, in columns; 0 when it does not say.
    virtual int Columns() = 0;
    // Writes `line` from the start of the cursor's row and puts the cursor
    // back there (a carriage return, never a line feed).
    virtual void Draw(const std::string& line) = 0;
    // Takes away the line of `length` characters that Draw wrote last,
    // however the terminal shows it now.
    virtual void Erase(std::size_t length) = 0;
};

// The one line that shows a long transfer's progress at a terminal: how many
// bytes so far, the rate, and the percentage when the size is known. It
// appears only once the transfer has run for a second, is drawn again a few
// times a second at most, each time in the width of that moment (shorter
// forms for a narrow terminal, none at all for one too narrow for any), and
// is taken away, leaving the cursor at the start of an empty line, before
// any other line is written and at the end.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(ProgressTerminal& terminal, Clock::time_point start);

    // `total` is -1 when the size is not known.
    void Update(long long done, long long total, Clock::time_point now);
    // Takes the line away if it is shown; nothing otherwise.
    void Clear();

    // The line's text: "1.5 MiB of 16.0 MiB (9%), 3.0 MiB/s".
    static std::string Describe(long long done, long long total, double seconds);
    // The longest form of that text that has at most `room` characters:
    // the whole, then without the rate, then "1.5 MiB (9%)", then "9%" (or,
    // when the size is not known, "1.5 MiB"); empty when none fits.
    static std::string Fitting(long long done, long long total, double seconds, std::size_t room);

private:
    ProgressTerminal& terminal;
    Clock::time_point start;
    Clock::time_point lastDrawn;
    std::size_t shownLength = 0;
    bool drawn = false;
};
