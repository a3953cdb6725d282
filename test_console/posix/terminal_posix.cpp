#include "test_console/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool NamesUtf8(const char* name) {
    return name != nullptr && (strcasestr(name, "UTF-8") != nullptr || strcasestr(name, "UTF8") != nullptr);
}

// The character set of the user's locale. The program's own locale is put
// back afterwards, so nothing else in it changes. A locale that the system
// does not have still tells its character set by its name, as the terminal
// it was set for does.
bool LocaleReadsUtf8() {
    static const bool readsUtf8 = [] {
        const char* current = setlocale(LC_CTYPE, nullptr);
        std::string saved = current != nullptr ? current : "C";
        bool utf8 = false;
        if (setlocale(LC_CTYPE, "") != nullptr) {
            utf8 = NamesUtf8(nl_langinfo(CODESET));
        } else {
            for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
                const char* value = std::getenv(variable);
                if (value != nullptr && *value != '\0') {
                    utf8 = NamesUtf8(value);
                    break;
                }
            }
        }
        setlocale(LC_CTYPE, saved.c_str());
        return utf8;
    }();
    return readsUtf8;
}

TerminalText TextOf(int descriptor) {
    if (isatty(descriptor) != 1) {
        return TerminalText::Exact;
    }
    return LocaleReadsUtf8() ? TerminalText::Utf8 : TerminalText::EightBit;
}

} // namespace

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool StandardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

TerminalText StandardOutputText() {
    return TextOf(STDOUT_FILENO);
}

TerminalText StandardErrorText() {
    return TextOf(STDERR_FILENO);
}

int StandardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

// Erasing to the end of the screen takes the rows below too, which a
// terminal that rewraps its lines on a resize has filled with the line's
// rest. Only write(2): a signal handler calls it.
void EraseStandardErrorLine(std::size_t) {
    static const char erase[] = "\r\x1b[J";
    ssize_t written = write(STDERR_FILENO, erase, sizeof(erase) - 1);
    static_cast<void>(written);
}

ConsoleUtf8Output::ConsoleUtf8Output() {}

ConsoleUtf8Output::~ConsoleUtf8Output() {}
