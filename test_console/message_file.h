#pragma once

#include "test_console/message_memory.h"

#include <cstddef>
#include <string>

// Reads the whole of the file at `path`, or of standard input for "-", into
// `memory`: true, with its length in `length`; false, with `error` a line for
// the user, when it cannot be read or holds more than `maxLength` bytes.
bool ReadMessageFile(const std::string& path, std::size_t maxLength, MessageMemory& memory, std::size_t& length,
                     std::string& error);
