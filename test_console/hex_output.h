#pragma once

#include "drennic_network/sockets/message_sink.h"

#include <iosfwd>

// A message shown as hex pairs (14 00 00 00) as it arrives, each piece
// flushed at once, and a line end after the last pair (Finish).
class HexOutput : public MessageSink {
public:
    explicit HexOutput(std::ostream& out);

    bool Take(const char* data, int length) override;
    // The line end, when any pair was written: false when the output fails.
    bool Finish();

private:
    std::ostream& out;
    bool anyWritten = false;
};
