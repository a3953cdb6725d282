#pragma once

#include "test_console/terminal.h"

#include <cstddef>
#include <iosfwd>
#include <string>

// Writes bytes that came from outside. At a terminal, what could drive it is
// shown escaped, so that a peer cannot move the cursor, change the terminal's
// state or make it answer as if typed:
//  - control bytes below 0x20 (but tab and line feed) and 0x7f in caret
//    notation: 0x14 as ^T, ESC as ^[, 0x7f as ^?;
//  - C1 controls as \xHH: at a UTF-8 terminal the code points U+0080 to
//    U+009F (c2 9b as \xc2\x9b), and every byte that is not part of valid
//    UTF-8; at an eight-bit terminal the bytes 0x80 to 0x9f.
// Every other byte is written as it is. Flushes nothing.
void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, TerminalText terminal);

// The same escapes for one line of the console's own words: tab and line
// feed are shown as ^I and ^J too, and a UTF-8 terminal's rules apply, so the
// line is the same wherever it goes and stays one line.
std::string ShownOnOneLine(const std::string& text);

// How many bytes at the end of `data` begin a character that the bytes after
// them may finish: at a UTF-8 terminal, the start of a multi-byte sequence
// cut by the end (1 to 3 bytes); 0 elsewhere. A message written piece by
// piece keeps them for the next piece, so that a character split between two
// pieces is shown as it is, not escaped.
std::size_t UnfinishedCharacterAtEnd(const char* data, std::size_t length, TerminalText terminal);
