/*
 * Turns bytes into hex pairs with a space before each but the message's first; anyWritten carries
 * that state from one Take to the next and tells Finish whether a line end is due.
 */
#include "test_console/hex_output.h"

#include "test_console/output_written.h"

#include <ostream>
#include <string>

HexOutput::HexOutput(std::ostream& out) : out(out) {}

bool HexOutput::Take(const char* data, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string pairs;
    pairs.reserve(static_cast<std::size_t>(length) * 3);
    for (int i = 0; i < length; ++i) {
        // A negative char would give a negative index into digits; as unsigned, 0xa5 gives 10 and
        // 5, so "a5".
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (anyWritten || i > 0) {
            pairs.push_back(' ');
        }
        pairs.push_back(digits[byte >> 4]);
        pairs.push_back(digits[byte & 0x0f]);
    }
    anyWritten = anyWritten || length > 0;
    out.write(pairs.data(), static_cast<std::streamsize>(pairs.size()));
    return OutputWrittenWhole(out);
}

bool HexOutput::Finish() {
    if (anyWritten) {
        out << '\n';
    }
    return OutputWrittenWhole(out);
}
