/*
 * Decides when a transfer's progress is drawn and how much of it. Update drops calls that come too
 * early or too close together, lets Fitting pick a text for the terminal's present width, and
 * replaces the old line through Clear and Draw. The length last drawn links these steps: Clear
 * passes it to Erase, and zero means that nothing is shown.
 */
#include "test_console/progress_line.h"

#include <cstdio>

namespace {

constexpr std::chrono::seconds quietTime(1);
constexpr std::chrono::milliseconds shortestInterval(250);

std::string Amount(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // Stops at GiB, the last unit: 1536 gives 1.5 KiB, while 2048 GiB stays 2048.0 GiB.
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof(text), "%.0f %s", bytes, units[unit]);
    } else {
        std::snprintf(text, sizeof(text), "%.1f %s", bytes, units[unit]);
    }
    return text;
}

// A terminal that does not say its width is taken to have the usual one.
constexpr int assumedColumns = 80;

std::string Percent(long long done, long long total) {
    // Rounds down, so an unfinished transfer never shows 100%; an empty one counts as complete.
    return std::to_string(total > 0 ? done * 100 / total : 100) + "%";
}

} // namespace

ProgressLine::ProgressLine(ProgressTerminal& terminal, Clock::time_point start)
    : terminal(terminal), start(start), lastDrawn(start) {}

void ProgressLine::Update(long long done, long long total, Clock::time_point now) {
    if (now - start < quietTime || (drawn && now - lastDrawn < shortestInterval)) {
        return;
    }
    double seconds = std::chrono::duration<double>(now - start).count();
    int columns = terminal.Columns();
    if (columns <= 0) {
        columns = assumedColumns;
    }
    // One column stays free: a line that fills the last one would put the
    // cursor on the next row at some terminals.
    std::string line = Fitting(done, total, seconds, static_cast<std::size_t>(columns - 1));
    Clear();
    if (!line.empty()) {
        terminal.Draw(line);
        shownLength = line.size();
    }
    // Set even when no form fitted, so that the interval also limits these attempts.
    drawn = true;
    lastDrawn = now;
}

void ProgressLine::Clear() {
    if (shownLength == 0) {
        return;
    }
    terminal.Erase(shownLength);
    shownLength = 0;
}

std::string ProgressLine::Fitting(long long done, long long total, double seconds, std::size_t room) {
    std::string forms[4];
    forms[0] = Describe(done, total, seconds);
    if (total >= 0) {
        forms[1] = Describe(done, total, 0);
        forms[2] = Amount(static_cast<double>(done)) + " (" + Percent(done, total) + ")";
        forms[3] = Percent(done, total);
    } else {
        forms[1] = Amount(static_cast<double>(done));
    }
    // Longest first; with an unknown total the last two stay empty and are skipped. In a room of
    // 30, "1.5 MiB of 16.0 MiB (9%), 3.0 MiB/s" (35 characters) gives way to its 24 characters
    // without the rate.
    for (const std::string& form : forms) {
        if (!form.empty() && form.size() <= room) {
            return form;
        }
    }
    return std::string();
}

std::string ProgressLine::Describe(long long done, long long total, double seconds) {
    std::string line = Amount(static_cast<double>(done));
    if (total >= 0) {
        line += " of " + Amount(static_cast<double>(total));
        line += " (" + Percent(done, total) + ")";
    }
    // The rate is the average since the start; zero seconds leaves it out.
    if (seconds > 0) {
        line += ", " + Amount(static_cast<double>(done) / seconds) + "/s";
    }
    return line;
}
