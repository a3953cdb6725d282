#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

// How the place that text goes to shows it, and so which bytes from outside
// (a peer's, an argument's) may reach it as they are.
enum class TerminalText {
    Exact,    // not a terminal: a pipe or a file gets every byte as it is
    Utf8,     // a terminal that reads UTF-8
    EightBit, // a terminal with one byte a character (ASCII, Latin-1, ...)
};

// Whether standard output is a terminal (a Windows console on Windows), where
// control bytes are acted on rather than shown; false for a pipe or a file.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();
// Whether standard input is a terminal (a Windows console): what a person
// types, not a pipe or a file that a program gives.
bool StandardInputIsTerminal();

// What standard output and standard error are: Exact for a pipe or a file;
// at a terminal, its character set (on POSIX the locale's; a Windows console
// reads UTF-8 while a ConsoleUtf8Output lives).
TerminalText StandardOutputText();
TerminalText StandardErrorText();

// The width of standard error's terminal at this moment, in columns; 0 when
// it is not a terminal or does not say. Asked again each time, as the user
// may resize the window at any moment.
int StandardErrorColumns();

// Takes away a line of `length` characters that was written to standard
// error's terminal from the start of the cursor's row, the cursor being
// back there and nothing written after it, also where a terminal made
// narrower since has wrapped the line onto rows below; the cursor stays at
// the start of the row. Writes straight to the terminal, so whatever the
// streams hold for it must have gone out first. Safe in a signal handler
// and in a console control handler.
void EraseStandardErrorLine(std::size_t length);

// For its lifetime, a Windows console shows what std::cout and std::cerr
// write to it as UTF-8: the console's output code page is UTF-8, and the
// streams that are a console write to it directly, in whole runs, since the C
// run-time would hand it one byte at a time and split every character. The
// old code page and streams come back after. Nothing to do on POSIX, where
// the terminal's own character set holds.
class ConsoleUtf8Output {
public:
    ConsoleUtf8Output();
    ~ConsoleUtf8Output();

    ConsoleUtf8Output(const ConsoleUtf8Output&) = delete;
    ConsoleUtf8Output& operator=(const ConsoleUtf8Output&) = delete;

private:
    // The POSIX side keeps nothing, so these go unused there.
    [[maybe_unused]] unsigned previousCodePage = 0;
    std::unique_ptr<std::streambuf> outputToConsole;
    std::unique_ptr<std::streambuf> errorsToConsole;
    [[maybe_unused]] std::streambuf* previousOutput = nullptr;
    [[maybe_unused]] std::streambuf* previousErrors = nullptr;
};
