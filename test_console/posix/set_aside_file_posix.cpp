#include "test_console/set_aside_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

} // namespace

SetAsideFile::~SetAsideFile() {
    if (open) {
        close(handle);
    }
}

bool SetAsideFile::Open(std::string& error) {
    std::string folder = TemporaryFolder();
    int made = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made < 0) {
        // A file system without unnamed files: a name, gone at once.
        std::string pattern = folder + "/.drennic-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        made = mkostemp(name.data(), O_CLOEXEC);
        if (made >= 0) {
            unlink(name.data());
        }
    }
    if (made < 0) {
        error = "cannot keep a message aside in " + folder + ": " + std::strerror(errno);
        return false;
    }
    handle = made;
    open = true;
    return true;
}

bool SetAsideFile::ReadBack(char* piece, std::size_t length, const std::function<bool(const char*, std::size_t)>& take,
                            int& error) {
    error = 0;
    off_t offset = 0;
    for (;;) {
        ssize_t got = pread(handle, piece, length, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) {
            return true;
        }
        offset += got;
        if (!take(piece, static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

namespace {

bool WriteStandardOutputBytes(const char* data, std::size_t length, int& error) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool SetAsideFile::CopyToStandardOutput(int& readError, int& writeError) {
    readError = 0;
    writeError = 0;
    off_t offset = 0;
    for (;;) {
        ssize_t sent = sendfile(STDOUT_FILENO, handle, &offset, 1 << 30);
        if (sent > 0) {
            continue;
        }
        if (sent == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EINVAL || errno == ENOSYS) && offset == 0) {
            break; // an output that takes no sendfile: through the program
        }
        writeError = errno;
        return false;
    }
    std::vector<char> piece(64 * 1024);
    return ReadBack(
        piece.data(), piece.size(),
        [&](const char* data, std::size_t length) { return WriteStandardOutputBytes(data, length, writeError); },
        readError);
}
