#pragma once

#include <cstddef>
#include <iosfwd>

// Writes bytes that came from a peer. With showControlsVisibly, control bytes
// (below 0x20 except tab and line feed, and 0x7f) are written in caret
// notation (0x14 as ^T, ESC as ^[, 0x7f as ^?), so that a peer cannot move the
// cursor, change the terminal's state or make it answer as if typed; every
// other byte, and every byte without it, is written as it is. Flushes nothing.
void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, bool showControlsVisibly);
