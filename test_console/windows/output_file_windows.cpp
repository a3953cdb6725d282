#include "test_console/output_file.h"

#include "test_console/quoted_argument.h"
#include "test_console/windows/wide_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <utility>

namespace {

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    // A slash in first place is kept, since the root would otherwise become an empty name; a bare
    // file name gives ".".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool EndsInASlash(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string Problem(const std::string& what, const std::string& path, DWORD error) {
    return what + " " + QuotedArgument(path) + ": " + SystemErrorWords(error);
}

std::string Problem(const std::string& what, const std::string& path) {
    return Problem(what, path, GetLastError());
}

std::string IsADirectory(const std::string& path) {
    return "cannot write " + QuotedArgument(path) + ": it is a directory";
}

// What is at a path: found by opening it for no access at all, which takes
// a file, a folder (with backup semantics) and a device alike.
enum class Found { Nothing, Folder, Device, File, ReadOnlyFile, Failed };

Found Probe(const std::string& path, DWORD& error) {
    HANDLE probe = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Found::Nothing : Found::Failed;
    }
    DWORD type = GetFileType(probe);
    BY_HANDLE_FILE_INFORMATION information{};
    bool described = type == FILE_TYPE_DISK && GetFileInformationByHandle(probe, &information);
    CloseHandle(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        return Found::Device;
    }
    if (described && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Found::Folder;
    }
    if (described && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Found::ReadOnlyFile;
    }
    return Found::File;
}

// A short name of fixed length, whatever FILE's length, so that any name
// the file system takes for FILE works.
std::string HiddenName(const std::string& folder, unsigned attempt) {
    unsigned long long seed = GetTickCount64() * 2654435761ULL
                              ^ static_cast<unsigned long long>(GetCurrentProcessId()) << 16 ^ attempt * 40503ULL;
    char letters[9];
    std::snprintf(letters, sizeof(letters), "%08lx", static_cast<unsigned long>(seed & 0xffffffffUL));
    return folder + "\\.drennic-" + letters;
}

// The file is removed when its last handle closes, however the process
// ends (Ctrl-C, Ctrl-Break, its console closed, killed), unless this is
// undone first.
bool DeleteOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

} // namespace

OutputFile::OutputFile(std::string path) : path(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(std::string& error) {
    Discard();
    numbered = false;
    DWORD problem = 0;
    Found found = Probe(path, problem);
    if (found == Found::Folder) {
        error = IsADirectory(path);
        return false;
    }
    if (EndsInASlash(path)) {
        // A name ending in a slash names no new file.
        error = Problem("cannot write", path, found == Found::Nothing ? ERROR_PATH_NOT_FOUND : ERROR_DIRECTORY);
        return false;
    }
    if (found == Found::Failed) {
        error = Problem("cannot write", path, problem);
        return false;
    }
    if (found == Found::ReadOnlyFile) {
        error = Problem("cannot replace", path, ERROR_ACCESS_DENIED);
        return false;
    }
    if (found == Found::Device) {
        return OpenInPlace(error);
    }
    return OpenTemporary(error);
}

bool OutputFile::OpenNumbered(long long firstNumber, std::string& error) {
    Discard();
    numbered = true;
    number = firstNumber;
    DWORD problem = 0;
    if (EndsInASlash(path)) {
        error = Probe(path, problem) == Found::Folder ? IsADirectory(path)
                                                      : Problem("cannot write", path, ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string first = path + "." + std::to_string(firstNumber);
    if (Probe(first, problem) == Found::Failed) {
        error = Problem("cannot write", first, problem);
        return false;
    }
    return OpenTemporary(error);
}

bool OutputFile::OpenInPlace(std::string& error) {
    HANDLE made = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        error = Problem("cannot write", path);
        return false;
    }
    handle = made;
    open = true;
    direct = true;
    return true;
}

bool OutputFile::OpenTemporary(std::string& error) {
    // Beside the file, so that the move stays within one volume; a name no
    // other file has (CREATE_NEW). Others may rename it (FILE_SHARE_DELETE)
    // for this process's own move while it is open.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenName(FolderOf(path), attempt);
        HANDLE made = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) {
            if (!DeleteOnClose(made, true)) {
                error = Problem("cannot write", path);
                CloseHandle(made);
                DeleteFileW(WidePath(name).c_str());
                return false;
            }
            temporary = name;
            handle = made;
            open = true;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    error = Problem("cannot write", path);
    return false;
}

bool OutputFile::Write(const char* data, std::size_t length, std::string& error) {
    while (open && length > 0) {
        // WriteFile takes a 32-bit length, so longer data goes in pieces of at most 1 GiB.
        DWORD piece = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop might never end.
        if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) {
            error = Problem("cannot write", path);
            return false;
        }
        data += written;
        length -= written;
    }
    return open;
}

bool OutputFile::Commit(std::string& error) {
    if (!open) {
        return false;
    }
    if (direct) {
        // A device such as NUL has nothing to flush, and may refuse to (Wine
        // says access denied); a pipe whose reader has gone took not all.
        if (!FlushFileBuffers(handle) && (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_NO_DATA)) {
            error = Problem("cannot write", path);
            Discard();
            return false;
        }
        Discard();
        return true;
    }
    if (!FlushFileBuffers(handle)) {
        error = Problem("cannot write", path);
        Discard();
        return false;
    }
    if (!NameTemporary(error)) {
        Discard();
        return false;
    }
    return true;
}

// Kept for removal until the moment of the move: only between this
// undoing and the move does a killed process leave the temporary file.
bool OutputFile::NameTemporary(std::string& error) {
    if (!DeleteOnClose(handle, false)) {
        error = Problem("cannot write", path);
        return false;
    }
    bool named = false;
    if (numbered) {
        // Without MOVEFILE_REPLACE_EXISTING a name that exists is refused.
        for (; !named; ++number) {
            std::string name = path + "." + std::to_string(number);
            named = MoveFileExW(WidePath(temporary).c_str(), WidePath(name).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
            if (!named && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
                error = Problem("cannot write", name);
                break;
            }
        }
        number -= named ? 1 : 0;
    } else {
        named = MoveFileExW(WidePath(temporary).c_str(), WidePath(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                != 0;
        if (!named) {
            error = Problem("cannot replace", path);
        }
    }
    if (!named) {
        DeleteOnClose(handle, true);
        return false;
    }
    CloseHandle(handle);
    open = false;
    temporary.clear();
    return true;
}

void OutputFile::Discard() {
    if (!open) {
        return;
    }
    // A temporary file still marked goes with its handle.
    CloseHandle(handle);
    open = false;
    direct = false;
    if (!temporary.empty()) {
        DeleteFileW(WidePath(temporary).c_str());
        temporary.clear();
    }
}
