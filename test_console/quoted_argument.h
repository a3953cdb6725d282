#pragma once

#include <string>

// An argument as the console's own messages quote it: in single quotes, its
// control characters and bytes that are not text escaped as a peer's bytes
// are at a terminal (ESC as ^[, a line feed as ^J, 0x9b as \x9b), so that a
// message stays one line and cannot drive the terminal it is written to.
std::string QuotedArgument(const std::string& argument);
