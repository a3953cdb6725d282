#pragma once

#include <string>

// Writes one line of the console's own to standard error, shown in the
// terminal's character set when it is one (a Windows console in UTF-8), so
// that an argument or a file name quoted in it cannot act on the terminal.
void WriteConsoleLine(const std::string& line);

// "<program name>: <text>" (ProgramName), as WriteConsoleLine writes it.
void WriteConsoleMessage(const std::string& text);
