#include "test_console/progress_line.h"

#include <cstdio>
#include <ostream>

namespace {

constexpr std::chrono::seconds quietTime(1);
constexpr std::chrono::milliseconds shortestInterval(250);

std::string Amount(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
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

} // namespace

ProgressLine::ProgressLine(std::ostream& out, Clock::time_point start) : out(out), start(start), lastShown(start) {}

void ProgressLine::Update(long long done, long long total, Clock::time_point now) {
    if (now - start < quietTime || (shown && now - lastShown < shortestInterval)) {
        return;
    }
    double seconds = std::chrono::duration<double>(now - start).count();
    std::string line = Describe(done, total, seconds);
    std::string padding;
    if (line.size() < shownLength) {
        padding.assign(shownLength - line.size(), ' ');
    }
    out << '\r' << line << padding << '\r' << std::flush;
    shownLength = line.size();
    shown = true;
    lastShown = now;
}

void ProgressLine::Clear() {
    if (!shown) {
        return;
    }
    // Blanks rather than an erase sequence, which a Windows console would
    // print as text.
    out << '\r' << std::string(shownLength, ' ') << '\r' << std::flush;
    shown = false;
    shownLength = 0;
}

std::string ProgressLine::Describe(long long done, long long total, double seconds) {
    std::string line = Amount(static_cast<double>(done));
    if (total >= 0) {
        line += " of " + Amount(static_cast<double>(total));
        long long percent = total > 0 ? done * 100 / total : 100;
        line += " (" + std::to_string(percent) + "%)";
    }
    if (seconds > 0) {
        line += ", " + Amount(static_cast<double>(done) / seconds) + "/s";
    }
    return line;
}
