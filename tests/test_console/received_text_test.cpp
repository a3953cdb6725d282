#include "test_console/received_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string Written(const std::string& bytes, bool showControlsVisibly) {
    std::ostringstream out;
    WriteReceivedBytes(out, bytes.data(), bytes.size(), showControlsVisibly);
    return out.str();
}

std::string EveryByte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

struct VisibleCase {
    const char* name;
    std::string received;
    std::string shown;
};

class VisibleForm : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleForm, ControlBytesShowInCaretNotation) {
    EXPECT_EQ(Written(GetParam().received, true), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    ReceivedText, VisibleForm,
    ::testing::Values(
        VisibleCase{"the_clients_integer", std::string("\x14\0\0\0", 4), std::string("^T^@^@^@")},
        VisibleCase{"cursor_query", "HELLO\x1b[6n", "HELLO^[[6n"},
        VisibleCase{"charset_and_hidden_cursor", "HELLO\x1b(0\x1b[?25l", "HELLO^[(0^[[?25l"},
        VisibleCase{"tab_and_line_feed_kept", "a\tb\nc", "a\tb\nc"},
        VisibleCase{"carriage_return_bell_backspace_delete", "\r\a\b\x7f", "^M^G^H^?"},
        VisibleCase{"ends_in_a_control", "ok\x1f", "ok^_"},
        VisibleCase{"printable_and_high_bytes_kept", " ~^\x80\x9b\xc3\xa9\xff", " ~^\x80\x9b\xc3\xa9\xff"},
        VisibleCase{"nothing", "", ""}),
    [](const ::testing::TestParamInfo<VisibleCase>& info) { return std::string(info.param.name); });

TEST(ReceivedText, EveryByteHasOneVisibleForm) {
    std::string shown = Written(EveryByte(), true);
    for (char c : shown) {
        unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || c == '\t' || c == '\n') << "byte " << int(byte) << " is shown raw";
        EXPECT_NE(byte, 0x7f);
    }
    // 30 bytes below 0x20 (all but tab and line feed) and 0x7f become two characters each.
    EXPECT_EQ(shown.size(), 256u + 31u);
}

TEST(ReceivedText, WithoutTheVisibleFormEveryByteIsWrittenAsItIs) {
    EXPECT_EQ(Written(EveryByte(), false), EveryByte());
}

TEST(ReceivedText, WritesOnlyTheGivenLength) {
    const char bytes[] = "ab\x1b" "cd";
    std::ostringstream out;
    WriteReceivedBytes(out, bytes, 3, true);
    EXPECT_EQ(out.str(), "ab^[");
}

} // namespace
