#pragma once

// The menu dialogue's own lines as the console writes them, line ends
// included, for the tests that read its output.

#include <string>

namespace dialogue_text {

inline const std::string menu = "Run test application as:\n"
                                "1. TCP Client\n"
                                "2. TCP Server\n"
                                "3. UDP Client\n"
                                "4. UDP Server\n";
// After an answer at the menu that is not one of its numbers.
inline const std::string invalid = "Please enter a valid selection\n";
inline const std::string portPrompt = "Enter port number: \n";

} // namespace dialogue_text
