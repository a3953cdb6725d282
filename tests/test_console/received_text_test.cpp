/*
 * Checks how received bytes are written out for three kinds of destination: a UTF-8 terminal, an
 * eight-bit terminal, and an exact copy. Fixed cases compare the output with literal text, while
 * the exhaustive and pseudo-random runs pass it to two checkers that know nothing of the escaping
 * and judge only what came out. The last test feeds a message through EscapedOutput in two parts,
 * then finishes it, and expects the same text as one WriteReceivedBytes call gives.
 */
#include "test_console/received_text.h"

#include "test_console/escaped_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// The length comes from size(), so a NUL in the middle of the input reaches the writer like other
// bytes.
std::string Written(const std::string& bytes, TerminalText terminal) {
    std::ostringstream out;
    WriteReceivedBytes(out, bytes.data(), bytes.size(), terminal);
    return out.str();
}

std::string EveryByte() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// What a UTF-8 terminal may be given: valid UTF-8 with no control character
// but tab and line feed, C0, DEL and C1 (U+0080 to U+009F) alike.
::testing::AssertionResult IsSafeUtf8(const std::string& shown) {
    // Where char is signed, 0xe2 would compare as -30 and pass for ASCII below, hence the unsigned
    // view.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(shown.data());
    std::size_t i = 0;
    while (i < shown.size()) {
        unsigned char lead = bytes[i];
        // Zero marks a byte that cannot start a character: continuations 0x80 to 0xbf, 0xc0 and
        // 0xc1, which could only begin overlong forms, and 0xf5 upward, which would exceed
        // U+10FFFF.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
        // This comes before the continuation loop so that the loop never reads past the end of the
        // string.
        if (length == 0 || i + length > shown.size()) {
            return ::testing::AssertionFailure() << "not UTF-8 at " << i;
        }
        // The shift leaves the payload bits of the lead: 0x1f for two bytes, 0x0f for three, 0x07
        // for four. For e2 82 ac the point goes 0x2, 0x82, 0x20ac.
        std::uint32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) {
                return ::testing::AssertionFailure() << "not UTF-8 at " << i + k;
            }
            point = (point << 6) | (bytes[i + k] & 0x3f);
        }
        // Indexed by length, this is the smallest code point that needs that many bytes. The
        // sequence e0 80 af decodes to 0x2f, below 0x800, and is refused as overlong.
        const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < shortest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
            return ::testing::AssertionFailure() << "overlong, surrogate or too large at " << i;
        }
        // The test is on the decoded point, not on bytes: c2 9b gives 0x9b and fails, while the
        // 0x82 inside e2 82 ac is only a continuation and passes.
        bool control = (point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7f && point <= 0x9f);
        if (control) {
            return ::testing::AssertionFailure() << "control U+" << std::hex << point << " at " << std::dec << i;
        }
        i += length;
    }
    return ::testing::AssertionSuccess();
}

// What an eight-bit terminal may be given: no C0 but tab and line feed, no
// DEL, no byte from 0x80 to 0x9f.
::testing::AssertionResult IsSafeEightBit(const std::string& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(shown[i]);
        // Each byte stands alone here, so the 0x82 of a UTF-8 euro sign is refused, though 0xe2
        // and 0xac around it pass.
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || (byte >= 0x7f && byte <= 0x9f)) {
            return ::testing::AssertionFailure() << "byte " << int(byte) << " raw at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// In the expected strings "\\x9b" is four visible characters, while "\x9b" is one raw byte.
struct ShownCase {
    const char* name;
    std::string received;
    std::string atUtf8;
    std::string atEightBit;
};

class ShownAtATerminal : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownAtATerminal, ShowsWhatCouldDriveTheTerminalEscaped) {
    EXPECT_EQ(Written(GetParam().received, TerminalText::Utf8), GetParam().atUtf8);
    EXPECT_EQ(Written(GetParam().received, TerminalText::EightBit), GetParam().atEightBit);
}

INSTANTIATE_TEST_SUITE_P(
    ReceivedText, ShownAtATerminal,
    ::testing::Values(
        ShownCase{"the_clients_integer", std::string("\x14\0\0\0", 4), "^T^@^@^@", "^T^@^@^@"},
        ShownCase{"cursor_query", "HELLO\x1b[6n", "HELLO^[[6n", "HELLO^[[6n"},
        ShownCase{"charset_and_hidden_cursor", "HELLO\x1b(0\x1b[?25l", "HELLO^[(0^[[?25l", "HELLO^[(0^[[?25l"},
        ShownCase{"tab_and_line_feed_kept", "a\tb\nc", "a\tb\nc", "a\tb\nc"},
        ShownCase{"carriage_return_bell_backspace_delete", "\r\a\b\x7f", "^M^G^H^?", "^M^G^H^?"},
        ShownCase{"ends_in_a_control", "ok\x1f", "ok^_", "ok^_"},
        // The C1 controls that cleared the screen, set the title, switched to
        // the alternate screen and made the terminal type its answer.
        ShownCase{"c1_clear_screen",
                  "\x9b"
                  "2J",
                  "\\x9b2J", "\\x9b2J"},
        ShownCase{"c1_window_title",
                  "\x9d"
                  "0;PWNED\x9c",
                  "\\x9d0;PWNED\\x9c", "\\x9d0;PWNED\\x9c"},
        ShownCase{"c1_alternate_screen", "\x9b?1049h", "\\x9b?1049h", "\\x9b?1049h"},
        ShownCase{"c1_cursor_query",
                  "\x9b"
                  "6n",
                  "\\x9b6n", "\\x9b6n"},
        ShownCase{"c1_encoded_in_utf8",
                  "\xc2\x9b"
                  "6n",
                  "\\xc2\\x9b6n", "\xc2\\x9b6n"},
        ShownCase{"first_and_last_c1_in_utf8", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f", "\xc2\\x80\xc2\\x9f"},
        ShownCase{"utf8_text", "caf\xc3\xa9 \xe2\x82\xac ok", "caf\xc3\xa9 \xe2\x82\xac ok",
                  "caf\xc3\xa9 \xe2\\x82\xac ok"},
        ShownCase{"no_break_space_and_four_bytes", "\xc2\xa0\xf0\x9f\x98\x80", "\xc2\xa0\xf0\x9f\x98\x80",
                  "\xc2\xa0\xf0\\x9f\\x98\\x80"},
        ShownCase{"latin1_text", "caf\xe9!", "caf\\xe9!", "caf\xe9!"},
        ShownCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},
        ShownCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\\x80"},
        ShownCase{"above_u10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\xf4\\x90\\x80\\x80"},
        ShownCase{"cut_short_then_text", "\xe2\x82x", "\\xe2\\x82x", "\xe2\\x82x"},
        ShownCase{"cut_short_by_the_end", "ok\xe2\x82", "ok\\xe2\\x82", "ok\xe2\\x82"},
        ShownCase{"backslash_kept", "\\x9b", "\\x9b", "\\x9b"}, ShownCase{"nothing", "", "", ""}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST(ReceivedText, EveryByteAloneIsShownSafely) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string one(1, static_cast<char>(byte));
        EXPECT_TRUE(IsSafeUtf8(Written(one, TerminalText::Utf8))) << byte;
        EXPECT_TRUE(IsSafeEightBit(Written(one, TerminalText::EightBit))) << byte;
    }
}

// Every pair of bytes, and many longer strings of bytes chosen to hit the
// edges of UTF-8 (leads, continuations, the C1 range), come out safe.
TEST(ReceivedText, AnyBytesAreShownSafely) {
    // The pairs lie end to end in one string of 131072 bytes, so the second byte of a pair also
    // meets the first byte of the next.
    std::string pairs;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            pairs += static_cast<char>(first);
            pairs += static_cast<char>(second);
        }
    }
    EXPECT_TRUE(IsSafeUtf8(Written(pairs, TerminalText::Utf8)));
    EXPECT_TRUE(IsSafeEightBit(Written(pairs, TerminalText::EightBit)));

    const unsigned char edges[] = {0x00, 0x1b, 0x41, 0x7f, 0x80, 0x9b, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                   0xc2, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    // The fixed seed makes the sequence repeatable, so the run number in a failure identifies the
    // same six bytes each time. Unsigned arithmetic wraps without undefined behaviour.
    std::uint32_t state = 12345;
    for (int run = 0; run < 20000; ++run) {
        std::string bytes;
        for (int i = 0; i < 6; ++i) {
            state = state * 1103515245u + 12345u;
            // The index comes from the upper bits because the low bits of such a generator repeat
            // after short periods.
            bytes += static_cast<char>(edges[(state >> 16) % sizeof(edges)]);
        }
        ASSERT_TRUE(IsSafeUtf8(Written(bytes, TerminalText::Utf8))) << run;
        ASSERT_TRUE(IsSafeEightBit(Written(bytes, TerminalText::EightBit))) << run;
    }
}

TEST(ReceivedText, ValidTextPassesUnchangedAtAUtf8Terminal) {
    // The text ends with a genuine U+FFFD, which must pass as a character and not be taken for a
    // decoding error.
    std::string text = "Gr\xc3\xbc\xc3\x9f"
                       "e, \xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5, "
                       "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\t\xef\xbf\xbd\n";
    EXPECT_EQ(Written(text, TerminalText::Utf8), text);
}

// A message is shown in pieces; a character across a piece's end stays whole.
TEST(ReceivedText, ACharacterAcrossAPieceBoundaryStaysWhole) {
    // The four-byte character has three, two, one and then none of its bytes before offset 65536.
    for (std::size_t before : {65533u, 65534u, 65535u, 65536u}) {
        std::string text(before, 'a');
        text += "\xf0\x9f\x98\x80\xe2\x82\xac";
        EXPECT_EQ(Written(text, TerminalText::Utf8), text) << before;
    }
}

TEST(ReceivedText, APipeOrAFileGetsEveryByteAsItIs) {
    EXPECT_EQ(Written(EveryByte(), TerminalText::Exact), EveryByte());
}

TEST(ReceivedText, WritesOnlyTheGivenLength) {
    // The array holds six bytes with its terminator. A length of 3 stops after ESC, so neither the
    // c nor the d may appear.
    const char bytes[] = "ab\x1b"
                         "cd";
    std::ostringstream out;
    WriteReceivedBytes(out, bytes, 3, TerminalText::Utf8);
    EXPECT_EQ(out.str(), "ab^[");
}

TEST(ReceivedText, OneLineShowsLineBreaksAndTabsToo) {
    EXPECT_EQ(ShownOnOneLine("\x1b]0;PWNED\a\x1b[?1049h"), "^[]0;PWNED^G^[[?1049h");
    // Unlike WriteReceivedBytes, this form escapes line feed and tab as well, 0x0a as ^J and 0x09
    // as ^I.
    EXPECT_EQ(ShownOnOneLine("a\nb\tc\r"), "a^Jb^Ic^M");
    EXPECT_EQ(ShownOnOneLine("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(ShownOnOneLine("\x9b\xc2\x9b\xff"), "\\x9b\\xc2\\x9b\\xff");
}

// The server shows a message as it arrives, in pieces cut anywhere: split
// at every place, it reads as the whole message written at once, a
// character across the cut included, and a sequence the message ends inside.
TEST(EscapedOutput, PiecesCutAnywhereShowAsTheWholeMessage) {
    const std::string message = "a\xc3\xa9\x1b[2J\xf0\x9f\x98\x80\xc2\x9b\xe2\x82\xac\xff\xe2\x82";
    for (TerminalText terminal : {TerminalText::Utf8, TerminalText::EightBit, TerminalText::Exact}) {
        std::ostringstream whole;
        WriteReceivedBytes(whole, message.data(), message.size(), terminal);
        // Both parts are non-empty at each cut. A cut at 8, for example, leaves f0 in the first
        // part and 9f 98 80 in the second.
        for (std::size_t cut = 1; cut < message.size(); ++cut) {
            std::ostringstream shown;
            EscapedOutput output(shown, terminal);
            EXPECT_TRUE(output.Take(message.data(), static_cast<int>(cut)));
            EXPECT_TRUE(output.Take(message.data() + cut, static_cast<int>(message.size() - cut)));
            // The message ends in e2 82, which a further byte could still complete, so only Finish
            // settles how those bytes are shown. The comparison has to come after it.
            EXPECT_TRUE(output.Finish());
            EXPECT_EQ(shown.str(), whole.str()) << "cut at " << cut << ", terminal " << static_cast<int>(terminal);
        }
    }
}

} // namespace
