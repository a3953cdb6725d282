#pragma once

#include <string>

// Writes one line of the console's own to standard error, shown in the
// terminal's character set when it is one (a Windows console in UTF-8), so
// that an argument or a file name quoted in it cannot act on the terminal.
void WriteConsoleLine(const std::string& line);

// The system's words for a failed read or write of a file or stream: errno
// on POSIX, GetLastError on Windows.
std::string SystemWords(int code);

// "<program name>: <text>" (ProgramName), as WriteConsoleLine writes it.
void WriteConsoleMessage(const std::string& text);
