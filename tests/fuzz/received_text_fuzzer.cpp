// A peer's bytes written for a terminal: whatever arrives, what reaches the
// terminal holds nothing that could drive it, for the terminal's character
// set (no C0 control but tab and line feed, no DEL; at a UTF-8 terminal only
// valid UTF-8 and no C1 code point; at an eight-bit one no byte from 0x80 to
// 0x9f), and it still says exactly which bytes arrived: each control byte as
// its caret pair, each escaped byte from 0x80 up as \xHH, every other byte as
// it is. Written as they are (not for a terminal), the bytes pass unchanged.
//
// The first input byte chooses how the rest is cut into pieces, each written
// by its own call, as a role may write what each receive brought.

#include "fuzz_check.h"

#include "test_console/received_text.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

bool IsCaretControl(unsigned char byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

std::string Written(const char* data, std::size_t length, std::size_t piece, TerminalText terminal) {
    std::ostringstream out;
    for (std::size_t at = 0; at < length; at += piece) {
        std::size_t size = length - at < piece ? length - at : piece;
        WriteReceivedBytes(out, data + at, size, terminal);
    }
    if (length == 0) {
        WriteReceivedBytes(out, data, 0, terminal);
    }
    return out.str();
}

// Valid UTF-8 with no control character but tab and line feed.
bool IsSafeUtf8(const std::string& shown) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(shown.data());
    std::size_t i = 0;
    while (i < shown.size()) {
        unsigned char lead = bytes[i];
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
        if (length == 0 || i + length > shown.size()) {
            return false;
        }
        std::uint32_t point = length == 1 ? lead : lead & (0x7fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) {
                return false;
            }
            point = (point << 6) | (bytes[i + k] & 0x3fu);
        }
        const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < shortest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
            return false;
        }
        if ((point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7f && point <= 0x9f)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsSafeEightBit(const std::string& shown) {
    for (char c : shown) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (IsCaretControl(byte) || (byte >= 0x80 && byte <= 0x9f)) {
            return false;
        }
    }
    return true;
}

// Walks what arrived beside what was shown: each byte is there raw, as its
// caret pair, or (from 0x80 up) as \xHH, and nothing else is.
void CheckShowsExactlyWhatArrived(const char* data, std::size_t length, const std::string& shown) {
    static const char digits[] = "0123456789abcdef";
    std::size_t at = 0;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (IsCaretControl(byte)) {
            FUZZ_REQUIRE(at + 1 < shown.size() && shown[at] == '^', "a control byte shows as a caret pair");
            FUZZ_REQUIRE(static_cast<unsigned char>(shown[at + 1]) == (byte ^ 0x40u),
                         "the caret pair names the control byte");
            at += 2;
        } else if (byte >= 0x80 && at < shown.size() && shown[at] != data[i]) {
            FUZZ_REQUIRE(shown.compare(at, 2, "\\x") == 0 && at + 3 < shown.size() && shown[at + 2] == digits[byte >> 4]
                             && shown[at + 3] == digits[byte & 0x0f],
                         "an escaped byte shows as \\x and its two hex digits");
            at += 4;
        } else {
            FUZZ_REQUIRE(at < shown.size() && shown[at] == data[i], "every other byte shows as it is");
            ++at;
        }
    }
    FUZZ_REQUIRE(at == shown.size(), "nothing is shown that did not arrive");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t piece = 1 + bytes[0] % 64;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    std::size_t length = size - 1;

    std::string plain = Written(data, length, piece, TerminalText::Exact);
    FUZZ_REQUIRE(plain == std::string(data, length), "bytes written as they are arrive unchanged");

    std::string atUtf8 = Written(data, length, piece, TerminalText::Utf8);
    FUZZ_REQUIRE(IsSafeUtf8(atUtf8), "a UTF-8 terminal gets valid UTF-8 with no control character");
    CheckShowsExactlyWhatArrived(data, length, atUtf8);

    std::string atEightBit = Written(data, length, piece, TerminalText::EightBit);
    FUZZ_REQUIRE(IsSafeEightBit(atEightBit), "an eight-bit terminal gets no control byte, C1 included");
    CheckShowsExactlyWhatArrived(data, length, atEightBit);
    return 0;
}
