#include "test_console/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Clock = ProgressLine::Clock;
using std::chrono::milliseconds;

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
    std::ostringstream out;
    Clock::time_point start = Clock::now();
    ProgressLine line(out, start);
    line.Update(100, 1000, start + milliseconds(10));
    line.Update(900, 1000, start + milliseconds(999));
    line.Clear();
    EXPECT_EQ(out.str(), "");
}

TEST(ProgressLine, IsRewrittenInPlaceAFewTimesASecondAndClearedAtTheEnd) {
    std::ostringstream out;
    Clock::time_point start = Clock::now();
    ProgressLine line(out, start);
    line.Update(512 * 1024, 1024 * 1024, start + milliseconds(1000));
    EXPECT_EQ(out.str(), "\r512.0 KiB of 1.0 MiB (50%), 512.0 KiB/s\r");
    // Too soon after the last one: not written.
    line.Update(600 * 1024, 1024 * 1024, start + milliseconds(1100));
    EXPECT_EQ(out.str(), "\r512.0 KiB of 1.0 MiB (50%), 512.0 KiB/s\r");
    out.str("");
    // A shorter line blanks the rest of the longer one before it.
    line.Update(1024 * 1024, 1024 * 1024, start + milliseconds(2000));
    EXPECT_EQ(out.str(), "\r1.0 MiB of 1.0 MiB (100%), 512.0 KiB/s \r");
    out.str("");
    line.Clear();
    EXPECT_EQ(out.str(), "\r" + std::string(38, ' ') + "\r");
    // No line feed ever: the line leaves no trace in what follows it.
    out.str("");
    line.Clear();
    EXPECT_EQ(out.str(), "");
}

} // namespace
