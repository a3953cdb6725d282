#include "test_console/escaped_output.h"

#include "test_console/received_text.h"

#include <cstdio>
#include <ostream>

namespace {

// Whether everything written has reached the output: a full device, a closed
// output or a pipe whose reader has gone fail the write or the flush.
bool WrittenWhole(std::ostream& out) {
    out.flush();
    bool flushed = std::fflush(stdout) == 0;
    return out.good() && flushed && std::ferror(stdout) == 0;
}

} // namespace

EscapedOutput::EscapedOutput(std::ostream& out, TerminalText terminal) : out(out), terminal(terminal) {}

bool EscapedOutput::Take(const char* data, int length) {
    std::string piece = unfinished;
    piece.append(data, static_cast<std::size_t>(length));
    std::size_t waiting = UnfinishedCharacterAtEnd(piece.data(), piece.size(), terminal);
    WriteReceivedBytes(out, piece.data(), piece.size() - waiting, terminal);
    unfinished.assign(piece, piece.size() - waiting, waiting);
    return WrittenWhole(out);
}

bool EscapedOutput::Finish() {
    WriteReceivedBytes(out, unfinished.data(), unfinished.size(), terminal);
    unfinished.clear();
    return WrittenWhole(out);
}
