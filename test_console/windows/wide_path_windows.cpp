/*
 * Converts paths to UTF-16 and error codes to text through system calls, falling back to an empty
 * path or the number itself when they fail.
 */
#include "test_console/windows/wide_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

std::wstring WidePath(const std::string& path) {
    // The explicit size keeps a terminator out of the count, so length is exactly the wide
    // string's size; an empty path gives 0.
    int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    }
    return wide;
}

std::string SystemErrorWords(unsigned long code) {
    char* words = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                      | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char*>(&words), 0, nullptr);
    std::string text = length > 0 && words != nullptr ? std::string(words, length) : "error " + std::to_string(code);
    LocalFree(words);
    // A message such as "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}
