#include "test_console/output_file.h"

#include "test_console/posix/interrupt_removal.h"
#include "test_console/quoted_argument.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// For "out.txt" the folder is ".", for "/out.txt" it is "/", and for "a/b.txt" it is "a".
std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Problem(const std::string& what, const std::string& path, int error) {
    return what + " " + QuotedArgument(path) + ": " + std::strerror(error);
}

std::string Problem(const std::string& what, const std::string& path) {
    return Problem(what, path, errno);
}

std::string IsADirectory(const std::string& path) {
    return "cannot write " + QuotedArgument(path) + ": it is a directory";
}

// What a shell's redirection writes into where it is: replacing one with a
// regular file would take a device or a pipe away from everyone else.
bool WrittenInPlace(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// A name for one of a process's descriptors (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1), whatever it leads to: replacing it would take the name
// away from every program.
bool NamesADescriptor(const std::string& path) {
    std::vector<char> target(64);
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length > 0 && std::string(target.data(), static_cast<std::size_t>(length)).rfind("/proc/", 0) == 0) {
        return true;
    }
    std::vector<char> folder(PATH_MAX);
    return realpath(FolderOf(path).c_str(), folder.data()) != nullptr
           && std::string(folder.data()).rfind("/proc/", 0) == 0;
}

// A regular file that no rename may replace (chattr +i, +a).
bool CannotBeReplaced(const std::string& path) {
    int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    int flags = 0;
    bool fixed = ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    close(file);
    return fixed;
}

mode_t CurrentMask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The mode and owner that the new file takes, from a regular file at FILE
// itself (never one that a symbolic link leads to): its permission bits,
// never setuid, setgid or sticky; and, for root, its owner and group. A file
// that replaces none, or a symbolic link, gets what a new file gets.
void TakeModeAndOwner(int file, const std::string& replaced, bool hasName, bool madeWithMask) {
    struct stat old {};
    if (hasName && lstat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        struct stat made {};
        if (geteuid() == 0 && fstat(file, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
            // Best effort, as cp -p: the file is still the message.
            bool ownerKept = fchown(file, old.st_uid, old.st_gid) == 0;
            static_cast<void>(ownerKept);
        }
        fchmod(file, old.st_mode & 0777);
    } else if (!madeWithMask) {
        fchmod(file, 0666 & ~CurrentMask());
    }
}

// A short name of fixed length, whatever FILE's length: any name that the
// file system takes for FILE works.
std::string HiddenName(const std::string& folder, unsigned attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL
                              ^ static_cast<unsigned long long>(getpid()) << 20 ^ attempt * 40503ULL;
    std::string name = folder + "/.drennic-";
    for (int i = 0; i < 6; ++i) {
        name += letters[seed % 36];
        seed /= 36;
    }
    return name;
}

// Gives an unnamed file (O_TMPFILE) the name `name`, which must be new.
bool LinkUnnamed(int file, const std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(file);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // Without /proc mounted.
    return linkat(file, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Renames `from` to `to` only if `to` names nothing yet.
bool RenameToNew(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that takes no flags: a new name fails on one that exists.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
}

// Closes a file that has `name`: flushed already, so a failure is next to
// impossible, but one leaves nothing under that name.
bool CloseNamed(int file, const std::string& name) {
    if (close(file) == 0 || errno == EINTR) {
        return true;
    }
    int problem = errno;
    unlink(name.c_str());
    errno = problem;
    return false;
}

} // namespace

OutputFile::OutputFile(std::string path) : path(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(std::string& error) {
    Discard();
    numbered = false;
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) {
        // A name ending in a slash (or none) names no new file.
        if (errno != ENOENT || path.empty() || path.back() == '/') {
            error = Problem("cannot write", path);
            return false;
        }
        return OpenTemporary(error);
    }
    if (S_ISDIR(found.st_mode)) {
        error = IsADirectory(path);
        return false;
    }
    if (S_ISLNK(found.st_mode)) {
        struct stat target {};
        if ((stat(path.c_str(), &target) == 0 && WrittenInPlace(target.st_mode)) || NamesADescriptor(path)) {
            return OpenInPlace(error);
        }
        // Any other link is replaced; what it leads to is left as it is.
        return OpenTemporary(error);
    }
    if (WrittenInPlace(found.st_mode)) {
        return OpenInPlace(error);
    }
    if (CannotBeReplaced(path)) {
        error = Problem("cannot replace", path, EPERM);
        return false;
    }
    return OpenTemporary(error);
}

bool OutputFile::OpenNumbered(long long firstNumber, std::string& error) {
    Discard();
    numbered = true;
    number = firstNumber;
    struct stat found {};
    if (path.empty() || path.back() == '/') {
        if (lstat(path.c_str(), &found) == 0) {
            error = IsADirectory(path);
        } else {
            error = Problem("cannot write", path);
        }
        return false;
    }
    // The first name is one the file system takes (not too long).
    std::string first = path + "." + std::to_string(firstNumber);
    if (lstat(first.c_str(), &found) != 0 && errno != ENOENT) {
        error = Problem("cannot write", first);
        return false;
    }
    return OpenTemporary(error);
}

bool OutputFile::OpenInPlace(std::string& error) {
    // As a redirection: a FIFO waits here for its reader; a regular file
    // that a descriptor's name leads to starts again empty.
    struct stat target {};
    int truncate = stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) ? O_TRUNC : 0;
    int made = -1;
    do {
        made = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
    } while (made < 0 && errno == EINTR);
    if (made < 0) {
        error = Problem("cannot write", path);
        return false;
    }
    handle = made;
    open = true;
    direct = true;
    return true;
}

bool OutputFile::OpenTemporary(std::string& error) {
    const std::string folder = FolderOf(path);
    int made = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (made >= 0) {
        handle = made;
        open = true;
        return true;
    }
    // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file
    // systems have no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = Problem("cannot write", path);
        return false;
    }
    InterruptRemoval::Deferral deferred;
    std::string name = folder + "/.drennic-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    made = mkostemp(pattern.data(), O_CLOEXEC);
    if (made < 0) {
        error = Problem("cannot write", path);
        return false;
    }
    temporary = pattern.data();
    InterruptRemoval::Arm(temporary);
    handle = made;
    open = true;
    return true;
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
        // A write may take only part: if 4 of 10 bytes went, the next round starts at the fifth
        // with 6 left.
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return open;
}

bool OutputFile::Commit(std::string& error) {
    if (!open) {
        return false;
    }
    if (direct) {
        // A FIFO or a character device has nothing to flush.
        int problem = fsync(handle) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
        if (close(handle) != 0 && problem == 0 && errno != EINTR) {
            problem = errno;
        }
        open = false;
        direct = false;
        if (problem != 0) {
            error = Problem("cannot write", path, problem);
            return false;
        }
        return true;
    }
    if (fsync(handle) != 0) {
        error = Problem("cannot write", path);
        Discard();
        return false;
    }
    TakeModeAndOwner(handle, path, !numbered, temporary.empty());
    if (!NameTemporary(error)) {
        Discard();
        return false;
    }
    // The new name itself reaches the disk with the folder.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

// Names the flushed file and closes it, with the interrupts held back so
// that no hidden name is left half way. On failure the file is as it was
// before (open, and unnamed or with its temporary name only), or closed and
// removed.
bool OutputFile::NameTemporary(std::string& error) {
    InterruptRemoval::Deferral deferred;
    if (temporary.empty()) {
        // An unnamed file is linked to a new name, FILE.N itself or a
        // hidden one that is then renamed over FILE; it is closed once it
        // has a name to keep it.
        std::string linked;
        for (unsigned attempt = 0; linked.empty(); ++attempt) {
            std::string name = numbered ? path + "." + std::to_string(number) : HiddenName(FolderOf(path), attempt);
            if (LinkUnnamed(handle, name)) {
                linked = name;
            } else if (errno != EEXIST || (!numbered && attempt == 100)) {
                error = Problem("cannot write", numbered ? name : path);
                return false;
            } else if (numbered) {
                ++number;
            }
        }
        open = false;
        if (!CloseNamed(handle, linked)) {
            error = Problem("cannot write", path);
            return false;
        }
        if (!numbered && std::rename(linked.c_str(), path.c_str()) != 0) {
            error = Problem("cannot replace", path);
            unlink(linked.c_str());
            return false;
        }
        return true;
    }
    open = false;
    if (!CloseNamed(handle, temporary)) {
        error = Problem("cannot write", path);
        InterruptRemoval::Disarm(temporary);
        temporary.clear();
        return false;
    }
    bool named = false;
    if (numbered) {
        for (; !named; ++number) {
            std::string name = path + "." + std::to_string(number);
            named = RenameToNew(temporary, name);
            if (!named && errno != EEXIST) {
                error = Problem("cannot write", name);
                break;
            }
        }
        number -= named ? 1 : 0;
    } else {
        named = std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!named) {
            error = Problem("cannot replace", path);
        }
    }
    if (!named) {
        unlink(temporary.c_str());
    }
    InterruptRemoval::Disarm(temporary);
    temporary.clear();
    return named;
}

void OutputFile::Discard() {
    if (!open) {
        return;
    }
    close(handle);
    open = false;
    direct = false;
    if (!temporary.empty()) {
        InterruptRemoval::Deferral deferred;
        unlink(temporary.c_str());
        InterruptRemoval::Disarm(temporary);
        temporary.clear();
    }
}
