#include "test_console/received_text.h"

#include <ostream>

namespace {

bool IsShownAsCaret(unsigned char byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

} // namespace

void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, bool showControlsVisibly) {
    if (!showControlsVisibly) {
        out.write(data, static_cast<std::streamsize>(length));
        return;
    }
    // Runs of plain bytes go out in one write each.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (!IsShownAsCaret(byte)) {
            continue;
        }
        out.write(data + plainStart, static_cast<std::streamsize>(i - plainStart));
        // ^@ to ^_ for 0x00 to 0x1f, and ^? for 0x7f: the byte with bit 6 flipped.
        const char caret[2] = {'^', static_cast<char>(byte ^ 0x40)};
        out.write(caret, 2);
        plainStart = i + 1;
    }
    out.write(data + plainStart, static_cast<std::streamsize>(length - plainStart));
}
