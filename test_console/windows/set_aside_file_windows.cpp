#include "test_console/set_aside_file.h"

#include "test_console/windows/wide_path.h"

#include <windows.h>

#include <vector>

SetAsideFile::~SetAsideFile() {
    if (open) {
        CloseHandle(handle);
    }
}

bool SetAsideFile::Open(std::string& error) {
    std::vector<wchar_t> folder(MAX_PATH + 1);
    DWORD folderLength = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    std::vector<wchar_t> name(MAX_PATH + 1);
    if (folderLength == 0 || folderLength > folder.size()
        || GetTempFileNameW(folder.data(), L"drn", 0, name.data()) == 0) {
        error = "cannot keep a message aside in the temporary folder: " + SystemErrorWords(GetLastError());
        return false;
    }
    // Deleted when closed, by the system even when the program ends
    // otherwise; kept in the cache, written to disk only if it must.
    HANDLE made = CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        DeleteFileW(name.data());
        error = "cannot keep a message aside in the temporary folder: " + SystemErrorWords(code);
        return false;
    }
    handle = made;
    open = true;
    return true;
}

bool SetAsideFile::ReadBack(char* piece, std::size_t length, const std::function<bool(const char*, std::size_t)>& take,
                            int& error) {
    error = 0;
    unsigned long long offset = 0;
    DWORD most = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffffULL);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, piece, most, &got, &at)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) {
                return true;
            }
            error = static_cast<int>(code);
            return false;
        }
        if (got == 0) {
            return true;
        }
        offset += got;
        if (!take(piece, got)) {
            return false;
        }
    }
}

namespace {

bool WriteStandardOutputBytes(const char* data, std::size_t length, int& error) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        DWORD most = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(output, data, most, &written, nullptr) || written == 0) {
            DWORD code = GetLastError();
            error = code != 0 ? static_cast<int>(code) : ERROR_WRITE_FAULT;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

} // namespace

bool SetAsideFile::CopyToStandardOutput(int& readError, int& writeError) {
    writeError = 0;
    std::vector<char> piece(64 * 1024);
    return ReadBack(
        piece.data(), piece.size(),
        [&](const char* data, std::size_t length) { return WriteStandardOutputBytes(data, length, writeError); },
        readError);
}
