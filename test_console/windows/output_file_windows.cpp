#include "test_console/output_file.h"

#include "test_console/quoted_argument.h"
#include "test_console/windows/wide_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace {

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Problem(const std::string& what, const std::string& path) {
    return what + " " + QuotedArgument(path) + ": " + SystemErrorWords(GetLastError());
}

} // namespace

OutputFile::OutputFile(std::string path) : path(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(std::string& error) {
    // Beside the file, so that the move stays within one volume; a name no
    // other file has (CREATE_NEW), from the process and a count.
    const std::string stem = FolderOf(path) + "\\." + NameOf(path) + "." + std::to_string(GetCurrentProcessId()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + std::to_string(attempt) + ".tmp";
        HANDLE made = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (made != INVALID_HANDLE_VALUE) {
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

bool OutputFile::OpenNumbered(long long firstNumber, std::string& error) {
    numbered = true;
    number = firstNumber;
    return Open(error);
}

bool OutputFile::Write(const char* data, std::size_t length, std::string& error) {
    while (open && length > 0) {
        DWORD piece = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD written = 0;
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
    bool flushed = FlushFileBuffers(handle) != 0;
    if (!flushed) {
        error = Problem("cannot write", path);
    }
    CloseHandle(handle);
    open = false;
    bool named = false;
    if (flushed && numbered) {
        // Without MOVEFILE_REPLACE_EXISTING a name that exists is refused.
        for (; !named && number < (1LL << 62); ++number) {
            std::string name = path + "." + std::to_string(number);
            named = MoveFileExW(WidePath(temporary).c_str(), WidePath(name).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
            if (!named && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
                break;
            }
        }
        --number;
    } else if (flushed) {
        named = MoveFileExW(WidePath(temporary).c_str(), WidePath(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                != 0;
    }
    if (!named) {
        if (flushed) {
            error = Problem("cannot replace", path);
        }
        DeleteFileW(WidePath(temporary).c_str());
        return false;
    }
    return true;
}

void OutputFile::Discard() {
    if (open) {
        CloseHandle(handle);
        DeleteFileW(WidePath(temporary).c_str());
        open = false;
    }
}
