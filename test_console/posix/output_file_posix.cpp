#include "test_console/output_file.h"

#include "test_console/quoted_argument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Problem(const std::string& what, const std::string& path) {
    return what + " " + QuotedArgument(path) + ": " + std::strerror(errno);
}

} // namespace

OutputFile::OutputFile(std::string path) : path(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(std::string& error) {
    // Hidden, beside the file, so that the rename stays within one file system.
    std::string name = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int made = mkostemp(pattern.data(), O_CLOEXEC);
    if (made < 0) {
        error = Problem("cannot write", path);
        return false;
    }
    temporary = pattern.data();
    handle = made;
    open = true;
    // The mode a new file would get (mkostemp makes it 0600), or the old file's.
    struct stat old {};
    mode_t mode = 0;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(handle, mode);
    return true;
}

bool OutputFile::OpenNumbered(long long firstNumber, std::string& error) {
    numbered = true;
    number = firstNumber;
    return Open(error);
}

bool OutputFile::Write(const char* data, std::size_t length, std::string& error) {
    while (open && length > 0) {
        ssize_t written = write(handle, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = Problem("cannot write", path);
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return open;
}

bool OutputFile::Commit(std::string& error) {
    if (!open) {
        return false;
    }
    bool flushed = fsync(handle) == 0;
    if (!flushed) {
        error = Problem("cannot write", path);
    }
    bool closed = close(handle) == 0;
    open = false;
    if (flushed && !closed) {
        error = Problem("cannot write", path);
    }
    bool named = false;
    if (flushed && closed && numbered) {
        // link fails on a name that exists, so no file is replaced.
        for (; !named && number < (1LL << 62); ++number) {
            std::string name = path + "." + std::to_string(number);
            named = link(temporary.c_str(), name.c_str()) == 0;
            if (!named && errno != EEXIST) {
                break;
            }
        }
        --number;
        unlink(temporary.c_str());
    } else if (flushed && closed) {
        named = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!named) {
        if (flushed && closed) {
            error = Problem("cannot replace", path);
        }
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void OutputFile::Discard() {
    if (open) {
        close(handle);
        unlink(temporary.c_str());
        open = false;
    }
}
