// A peer's bytes written for a terminal: whatever arrives, what reaches the
// terminal holds no byte that could drive it (no C0 control but tab and line
// feed, no ESC, no DEL), and it still says exactly which bytes arrived: each
// control byte as its caret pair, every other byte as it is. Written as they
// are (not for a terminal), the bytes pass unchanged.
//
// The first input byte chooses how the rest is cut into pieces, each written
// by its own call, as the roles write what each receive brought.

#include "fuzz_check.h"

#include "test_console/received_text.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

bool DrivesATerminal(unsigned char byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

std::string Written(const char* data, std::size_t length, std::size_t piece, bool forTerminal) {
    std::ostringstream out;
    for (std::size_t at = 0; at < length; at += piece) {
        std::size_t size = length - at < piece ? length - at : piece;
        WriteReceivedBytes(out, data + at, size, forTerminal);
    }
    if (length == 0) {
        WriteReceivedBytes(out, data, 0, forTerminal);
    }
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t piece = 1 + bytes[0] % 64;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    std::size_t length = size - 1;

    std::string plain = Written(data, length, piece, false);
    FUZZ_REQUIRE(plain == std::string(data, length), "bytes written as they are arrive unchanged");

    std::string shown = Written(data, length, piece, true);
    for (char c : shown) {
        FUZZ_REQUIRE(!DrivesATerminal(static_cast<unsigned char>(c)), "no byte that drives a terminal reaches it");
    }
    // Read back: every byte that arrived, in order, nothing else.
    std::size_t at = 0;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (DrivesATerminal(byte)) {
            FUZZ_REQUIRE(at + 1 < shown.size() && shown[at] == '^', "a control byte shows as a caret pair");
            FUZZ_REQUIRE(static_cast<unsigned char>(shown[at + 1]) == (byte ^ 0x40u),
                         "the caret pair names the control byte");
            at += 2;
        } else {
            FUZZ_REQUIRE(at < shown.size() && shown[at] == data[i], "every other byte shows as it is");
            ++at;
        }
    }
    FUZZ_REQUIRE(at == shown.size(), "nothing is shown that did not arrive");
    return 0;
}
