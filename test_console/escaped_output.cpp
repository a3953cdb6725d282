/*
 * Take puts the bytes held from the last piece before the new ones, writes up to any unfinished
 * character and holds the rest; Finish, called last, writes what remains.
 */
#include "test_console/escaped_output.h"

#include "test_console/output_written.h"
#include "test_console/received_text.h"

#include <ostream>

EscapedOutput::EscapedOutput(std::ostream& out, TerminalText terminal) : out(out), terminal(terminal) {}

bool EscapedOutput::Take(const char* data, int length) {
    std::string piece = unfinished;
    piece.append(data, static_cast<std::size_t>(length));
    std::size_t waiting = UnfinishedCharacterAtEnd(piece.data(), piece.size(), terminal);
    WriteReceivedBytes(out, piece.data(), piece.size() - waiting, terminal);
    // With 10 bytes in piece and 2 waiting, 8 have gone out and the last 2 are kept.
    unfinished.assign(piece, piece.size() - waiting, waiting);
    return OutputWrittenWhole(out);
}

bool EscapedOutput::Finish() {
    WriteReceivedBytes(out, unfinished.data(), unfinished.size(), terminal);
    unfinished.clear();
    return OutputWrittenWhole(out);
}
