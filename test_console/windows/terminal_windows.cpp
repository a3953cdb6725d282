#include "test_console/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdio.h>

#include <iostream>

namespace {

// A console is what GetConsoleMode accepts; _isatty would also say yes for
// the NUL device, where no one reads. A console shows the visible form even
// where it would not act on escape sequences (virtual terminal processing
// off), so both builds show a peer's bytes alike.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// The console reads UTF-8 while a ConsoleUtf8Output lives, and every
// writer of a peer's bytes or of the console's own messages makes one.
TerminalText TextOf(DWORD standardHandle) {
    return IsConsole(GetStdHandle(standardHandle)) ? TerminalText::Utf8 : TerminalText::Exact;
}

// Writes to a console handle with WriteFile, a run of bytes at a time, so
// that a character in UTF-8 reaches the console whole.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console(console) { setp(buffer, buffer + sizeof(buffer)); }

    ~ConsoleBuffer() override { WriteBuffered(); }

protected:
    int_type overflow(int_type c) override {
        if (!WriteBuffered()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return WriteBuffered() ? 0 : -1; }

private:
    bool WriteBuffered() {
        const char* next = pbase();
        while (next < pptr()) {
            DWORD written = 0;
            if (!WriteFile(console, next, static_cast<DWORD>(pptr() - next), &written, nullptr) || written == 0) {
                setp(buffer, buffer + sizeof(buffer));
                return false;
            }
            next += written;
        }
        setp(buffer, buffer + sizeof(buffer));
        return true;
    }

    HANDLE console;
    char buffer[4096];
};

// What the C run-time and the streams hold was meant for the console as it
// was; it goes out before anything changes.
void FlushStreams() {
    std::cout.flush();
    std::cerr.flush();
    fflush(stdout);
    fflush(stderr);
}

} // namespace

bool StandardOutputIsTerminal() {
    return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool StandardErrorIsTerminal() {
    return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

bool StandardInputIsTerminal() {
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

TerminalText StandardOutputText() {
    return TextOf(STD_OUTPUT_HANDLE);
}

TerminalText StandardErrorText() {
    return TextOf(STD_ERROR_HANDLE);
}

// The visible width: text wider than the window but not than the buffer
// would not wrap, but half of it would be out of sight.
int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A line that fits in one row is overwritten with blanks, as text, which
// every console shows alike; one that a console made narrower has wrapped
// is blanked in the console's own cells, from the start of the cursor's row
// for as many characters as it had. (A console without virtual terminal
// processing would print an erase sequence as text.)
void EraseStandardErrorLine(std::size_t length) {
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(errors, &info)) {
        return;
    }
    std::size_t columns = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    if (length < columns) {
        static const char blanks[] = "\r                                                                ";
        DWORD written = 0;
        WriteFile(errors, blanks, 1, &written, nullptr);
        for (std::size_t left = length; left > 0;) {
            DWORD piece = static_cast<DWORD>(left < sizeof(blanks) - 2 ? left : sizeof(blanks) - 2);
            if (!WriteFile(errors, blanks + 1, piece, &written, nullptr) || written == 0) {
                break;
            }
            left -= written;
        }
        WriteFile(errors, blanks, 1, &written, nullptr);
        return;
    }
    COORD start = {0, info.dwCursorPosition.Y};
    DWORD blanked = 0;
    FillConsoleOutputCharacterA(errors, ' ', static_cast<DWORD>(length), start, &blanked);
    SetConsoleCursorPosition(errors, start);
}

ConsoleUtf8Output::ConsoleUtf8Output() {
    FlushStreams();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (!IsConsole(output) && !IsConsole(errors)) {
        return;
    }
    // 0 when the process has no console of its own.
    previousCodePage = GetConsoleOutputCP();
    if (previousCodePage != CP_UTF8) {
        SetConsoleOutputCP(CP_UTF8);
    }
    if (IsConsole(output)) {
        outputToConsole.reset(new ConsoleBuffer(output));
        previousOutput = std::cout.rdbuf(outputToConsole.get());
    }
    if (IsConsole(errors)) {
        errorsToConsole.reset(new ConsoleBuffer(errors));
        previousErrors = std::cerr.rdbuf(errorsToConsole.get());
    }
}

ConsoleUtf8Output::~ConsoleUtf8Output() {
    FlushStreams();
    if (previousOutput != nullptr) {
        std::cout.rdbuf(previousOutput);
    }
    if (previousErrors != nullptr) {
        std::cerr.rdbuf(previousErrors);
    }
    if (previousCodePage != 0 && previousCodePage != CP_UTF8) {
        SetConsoleOutputCP(previousCodePage);
    }
}
