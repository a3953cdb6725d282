#pragma once

#include <cstddef>
#include <iosfwd>

// Writes the bytes a peer sent. Shown visibly, control bytes (below 0x20 but
// tab and line feed, and 0x7f) become caret notation (^T, ^[, ^?), so that a
// peer cannot drive the user's terminal; otherwise the bytes go out as they are.
void WriteReceivedBytes(std::ostream& out, const char* data, std::size_t length, bool showControlsVisibly);
