#include "test_console/console_message.h"

#include "test_console/program_name.h"
#include "test_console/received_text.h"
#include "test_console/terminal.h"

#include <iostream>
#include <mutex>
#include <system_error>

void WriteConsoleLine(const std::string& line) {
    // The clients of -k are served on threads of their own: each line whole.
    static std::mutex lineMutex;
    std::lock_guard<std::mutex> lock(lineMutex);
    ConsoleUtf8Output utf8;
    std::string text = line + "\n";
    WriteReceivedBytes(std::cerr, text.data(), text.size(), StandardErrorText());
    std::cerr.flush();
}

std::string SystemWords(int code) {
    return std::system_category().message(code);
}

void WriteConsoleMessage(const std::string& text) {
    WriteConsoleLine(ProgramName() + ": " + text);
}
