#include "test_console/received_text.h"

#include <ostream>

namespace {

bool IsCaretControl(unsigned char byte, bool keepLineBreaks) {
    if (keepLineBreaks && (byte == '\t' || byte == '\n')) {
        return false;
    }
    return byte < 0x20 || byte == 0x7f;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// The length of the valid UTF-8 sequence at `data` (1 to 4), or 0 when its
// first byte does not begin one: no overlong forms, no surrogates, nothing
// above U+10FFFF, and no sequence cut short by the end.
std::size_t Utf8SequenceLength(const unsigned char* data, std::size_t left) {
    unsigned char lead = data[0];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char lowest = 0x80; // the second byte's range, narrowed for some leads
    unsigned char highest = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) {
            lowest = 0xa0;
        } else if (lead == 0xed) {
            highest = 0x9f;
        }
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) {
            lowest = 0x90;
        } else if (lead == 0xf4) {
            highest = 0x8f;
        }
    } else {
        return 0;
    }
    if (left < length || data[1] < lowest || data[1] > highest) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(data[i])) {
            return 0;
        }
    }
    return length;
}

void AppendHexEscape(std::string& shown, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    const char escape[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 0x0f]};
    shown.append(escape, 4);
}

// Appends the shown form of `data` to `shown`, for a terminal of that kind.
void AppendShown(std::string& shown, const char* data, std::size_t length, TerminalText terminal, bool keepLineBreaks) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t plainStart = 0;
    std::size_t i = 0;
    while (i < length) {
        unsigned char byte = bytes[i];
        std::size_t next = i + 1;
        bool escaped = false;
        if (IsCaretControl(byte, keepLineBreaks)) {
            escaped = true;
        } else if (byte >= 0x80 && terminal == TerminalText::EightBit) {
            escaped = byte <= 0x9f;
        } else if (byte >= 0x80) {
            std::size_t sequence = Utf8SequenceLength(bytes + i, length - i);
            // U+0080 to U+009F are c2 80 to c2 9f.
            bool c1Control = sequence == 2 && byte == 0xc2 && bytes[i + 1] <= 0x9f;
            if (sequence == 0) {
                escaped = true;
            } else if (c1Control) {
                escaped = true;
                next = i + 2;
            } else {
                next = i + sequence;
            }
        }
        if (escaped) {
            shown.append(data + plainStart, i - plainStart);
            for (std::size_t e = i; e < next; ++e) {
                if (bytes[e] < 0x80) {
                    // ^@ to ^_ for 0x00 to 0x1f, and ^? for 0x7f: the byte with bit 6 flipped.
                    shown += '^';
                    shown += static_cast<char>(bytes[e] ^ 0x40);
                } else {
                    AppendHexEscape(shown, bytes[e]);
                }
            }
            plainStart = next;
        }
        i = next;
    }
    shown.append(data + plainStart, length - plainStart);
}

} // namespace

void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, TerminalText terminal) {
    if (terminal == TerminalText::Exact) {
        out.write(data, static_cast<std::streamsize>(length));
        return;
    }
    // In pieces, so that a large message needs no second copy of its size.
    constexpr std::size_t pieceLength = 64 * 1024;
    std::string shown;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start + pieceLength < length ? start + pieceLength : length;
        // A piece ends only where a character ends, so that no sequence is
        // split: a sequence has at most three continuation bytes.
        std::size_t latest = end + 3 < length ? end + 3 : length;
        while (end < latest && IsContinuation(static_cast<unsigned char>(data[end]))) {
            ++end;
        }
        shown.clear();
        AppendShown(shown, data + start, end - start, terminal, true);
        out.write(shown.data(), static_cast<std::streamsize>(shown.size()));
        start = end;
    }
}

std::string ShownOnOneLine(const std::string& text) {
    std::string shown;
    AppendShown(shown, text.data(), text.size(), TerminalText::Utf8, false);
    return shown;
}

std::size_t UnfinishedCharacterAtEnd(const char* data, std::size_t length, TerminalText terminal) {
    if (terminal != TerminalText::Utf8) {
        return 0;
    }
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char byte = static_cast<unsigned char>(data[length - back]);
        if ((byte & 0xc0) == 0x80) {
            continue;
        }
        std::size_t needed = byte >= 0xc2 && byte <= 0xdf   ? 2
                             : byte >= 0xe0 && byte <= 0xef ? 3
                             : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                            : 0;
        return needed > back ? back : 0;
    }
    return 0;
}
