#include "test_console/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void HoldClosedStandardStreams() {
    // In order from 0, so that each open takes the lowest free number: the
    // one that is closed.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

void MakeBrokenPipeAWriteError() {
    std::signal(SIGPIPE, SIG_IGN);
}

void ReadStandardInputAsBytes() {}

NativeHandle StandardInputHandle() {
    return STDIN_FILENO;
}

NativeHandle StandardOutputHandle() {
    return STDOUT_FILENO;
}
