#include "test_console/message_source.h"

#include "test_console/quoted_argument.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

MessageSource::~MessageSource() {
    if (owned) {
        close(handle);
    }
}

bool MessageSource::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        handle = STDIN_FILENO;
        return true;
    }
    int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        // Quoted so that the user's error line stays one line and cannot drive the terminal.
        error = "cannot read " + QuotedArgument(path) + ": " + std::strerror(errno);
        return false;
    }
    handle = opened;
    owned = true;
    return true;
}
