#include "test_console/received_text.h"

#include <ostream>

void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, bool showControlsVisibly) {
    if (!showControlsVisibly) {
        out.write(data, static_cast<std::streamsize>(length));
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
        if (control) {
            out.put('^');
            out.put(static_cast<char>(byte ^ 0x40));
        } else {
            out.put(static_cast<char>(byte));
        }
    }
}
