/*
 * Opens the source of a message, either standard input for "-" or a named file, and keeps its
 * handle for reading. Only a file's handle is owned, and so closed at the end.
 */
#include "test_console/message_source.h"

#include "test_console/quoted_argument.h"
#include "test_console/windows/wide_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

MessageSource::~MessageSource() {
    if (owned) {
        CloseHandle(handle);
    }
}

bool MessageSource::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        // Left unowned, as standard input belongs to the whole process.
        handle = GetStdHandle(STD_INPUT_HANDLE);
        return true;
    }
    // Read in order from start to end: the cache may read ahead.
    HANDLE opened = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        error = "cannot read " + QuotedArgument(path) + ": " + SystemErrorWords(GetLastError());
        return false;
    }
    // Set only after success, so a failed Open gives the destructor nothing to close.
    handle = opened;
    owned = true;
    return true;
}
