#pragma once

#include "drennic_network/sockets/message_sink.h"
#include "test_console/terminal.h"

#include <iosfwd>
#include <string>

// A message shown on standard output as it arrives, piece by piece, with
// WriteReceivedBytes's escapes for `terminal`, each piece flushed at once. A
// character split between two pieces waits for its end, so that it is shown
// as one character.
class EscapedOutput : public MessageSink {
public:
    EscapedOutput(std::ostream& out, TerminalText terminal);

    bool Take(const char* data, int length) override;
    // Writes what still waits (a character the message ended inside):
    // false when the output fails.
    bool Finish();

private:
    std::ostream& out;
    TerminalText terminal;
    std::string unfinished;
};
