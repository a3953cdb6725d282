#include "test_console/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Clock = ProgressLine::Clock;
using std::chrono::milliseconds;

// A terminal of a width that the test sets, which writes down each draw and
// erase in order.
class RecordedTerminal : public ProgressTerminal {
public:
    int Columns() override { return columns; }
    void Draw(const std::string& line) override { record += "[" + line + "]"; }
    void Erase(std::size_t length) override { record += "<" + std::to_string(length) + ">"; }

    int columns = 80;
    std::string record;
};

TEST(ProgressLine, SaysBytesRateAndPercentWhenTheSizeIsKnown) {
    EXPECT_EQ(ProgressLine::Describe(1536 * 1024, 16 * 1024 * 1024, 0.5), "1.5 MiB of 16.0 MiB (9%), 3.0 MiB/s");
    EXPECT_EQ(ProgressLine::Describe(16 * 1024 * 1024, 16 * 1024 * 1024, 2), "16.0 MiB of 16.0 MiB (100%), 8.0 MiB/s");
    EXPECT_EQ(ProgressLine::Describe(700, -1, 1), "700 B, 700 B/s");
    EXPECT_EQ(ProgressLine::Describe(3LL << 30, -1, 1.5), "3.0 GiB, 2.0 GiB/s");
    EXPECT_EQ(ProgressLine::Describe(0, 0, 0), "0 B of 0 B (100%)");
}

// A transfer that ends within a second shows nothing, and clearing then
// writes nothing either: a quick transfer's standard error stays as it was.
TEST(ProgressLine, AQuickTransferShowsNothing) {
    RecordedTerminal terminal;
    Clock::time_point start = Clock::now();
    ProgressLine line(terminal, start);
    line.Update(100, 1000, start + milliseconds(10));
    line.Update(900, 1000, start + milliseconds(999));
    line.Clear();
    EXPECT_EQ(terminal.record, "");
}

TEST(ProgressLine, IsDrawnAgainAFewTimesASecondAndClearedAtTheEnd) {
    RecordedTerminal terminal;
    Clock::time_point start = Clock::now();
    ProgressLine line(terminal, start);
    line.Update(512 * 1024, 1024 * 1024, start + milliseconds(1000));
    EXPECT_EQ(terminal.record, "[512.0 KiB of 1.0 MiB (50%), 512.0 KiB/s]");
    // Too soon after the last one: not drawn.
    line.Update(600 * 1024, 1024 * 1024, start + milliseconds(1100));
    EXPECT_EQ(terminal.record, "[512.0 KiB of 1.0 MiB (50%), 512.0 KiB/s]");
    terminal.record.clear();
    // The line shown goes before the next is drawn.
    line.Update(1024 * 1024, 1024 * 1024, start + milliseconds(2000));
    EXPECT_EQ(terminal.record, "<39>[1.0 MiB of 1.0 MiB (100%), 512.0 KiB/s]");
    terminal.record.clear();
    line.Clear();
    EXPECT_EQ(terminal.record, "<38>");
    // Nothing shown, nothing to take away.
    terminal.record.clear();
    line.Clear();
    EXPECT_EQ(terminal.record, "");
}

struct WidthCase {
    const char* name;
    int columns;
    long long total;
    const char* drawn; // "" for nothing
};

class ProgressLineInAWidth : public ::testing::TestWithParam<WidthCase> {};

// The line leaves the last column free, so it never wraps; a terminal too
// narrow for any form gets none. One that does not say is taken as 80 wide.
TEST_P(ProgressLineInAWidth, TakesTheLongestFormThatFits) {
    const WidthCase& c = GetParam();
    RecordedTerminal terminal;
    terminal.columns = c.columns;
    Clock::time_point start = Clock::now();
    ProgressLine line(terminal, start);
    line.Update(1536 * 1024, c.total, start + milliseconds(2000));
    EXPECT_EQ(terminal.record, c.drawn[0] == '\0' ? "" : std::string("[") + c.drawn + "]");
    if (c.columns > 0) {
        EXPECT_LT(std::string(c.drawn).size(), static_cast<std::size_t>(c.columns));
    }
    line.Clear();
    EXPECT_EQ(terminal.record.empty(), c.drawn[0] == '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLineInAWidth,
    ::testing::Values(WidthCase{"Wide", 80, 16 << 20, "1.5 MiB of 16.0 MiB (9%), 768.0 KiB/s"},
                      WidthCase{"UnknownWidth", 0, 16 << 20, "1.5 MiB of 16.0 MiB (9%), 768.0 KiB/s"},
                      WidthCase{"JustTooNarrowForTheRate", 37, 16 << 20, "1.5 MiB of 16.0 MiB (9%)"},
                      WidthCase{"Twenty", 20, 16 << 20, "1.5 MiB (9%)"}, WidthCase{"Ten", 10, 16 << 20, "9%"},
                      WidthCase{"Three", 3, 16 << 20, "9%"}, WidthCase{"Two", 2, 16 << 20, ""},
                      WidthCase{"One", 1, 16 << 20, ""},
                      WidthCase{"UnknownSizeTwentyOne", 21, -1, "1.5 MiB, 768.0 KiB/s"},
                      WidthCase{"UnknownSizeTwenty", 20, -1, "1.5 MiB"}, WidthCase{"UnknownSizeTen", 10, -1, "1.5 MiB"},
                      WidthCase{"UnknownSizeFive", 5, -1, ""}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

// A terminal made narrower while the line shows: the wide line is taken
// away whole, and the next fits the new width; made too narrow, none.
TEST(ProgressLine, FollowsTheWidthOfEachMoment) {
    RecordedTerminal terminal;
    Clock::time_point start = Clock::now();
    ProgressLine line(terminal, start);
    line.Update(1024 * 1024, 2 * 1024 * 1024, start + milliseconds(1000));
    terminal.columns = 20;
    line.Update(1024 * 1024, 2 * 1024 * 1024, start + milliseconds(2000));
    terminal.columns = 2;
    line.Update(1024 * 1024, 2 * 1024 * 1024, start + milliseconds(3000));
    terminal.columns = 80;
    line.Update(1024 * 1024, 2 * 1024 * 1024, start + milliseconds(4000));
    EXPECT_EQ(terminal.record, "[1.0 MiB of 2.0 MiB (50%), 1.0 MiB/s]<35>[1.0 MiB (50%)]<13>"
                               "[1.0 MiB of 2.0 MiB (50%), 256.0 KiB/s]");
}

} // namespace
