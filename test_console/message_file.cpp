#include "test_console/message_file.h"

#include "test_console/quoted_argument.h"
#include "test_console/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The size of a regular file at `path`, in 64 bits on every build (ftell's
// long is 32 bits on Windows); 0 for anything else.
std::uintmax_t RegularFileSize(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return 0;
    }
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The size of a file that can seek, so that its memory is taken once; 0 for
// one that cannot (a pipe, a terminal), which is read as it comes.
std::size_t SizeIfKnown(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::clearerr(file);
        return 0;
    }
    long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0 || size < 0) {
        std::clearerr(file);
        return 0;
    }
    return static_cast<std::size_t>(size);
}

std::string TooLong(const std::string& name, std::size_t maxLength) {
    return name + " holds more than " + std::to_string(maxLength) + " bytes, the most one message can carry";
}

bool ReadWhole(std::FILE* file, const std::string& name, std::uintmax_t size, std::size_t maxLength,
               MessageMemory& memory, std::size_t& length, std::string& error) {
    if (size > maxLength) {
        error = TooLong(name, maxLength);
        return false;
    }
    std::size_t known = size > 0 ? static_cast<std::size_t>(size) : SizeIfKnown(file);
    if (known > maxLength) {
        error = TooLong(name, maxLength);
        return false;
    }
    // One byte more than may come, to see whether more comes.
    const std::size_t limit = maxLength + 1;
    const std::string noMemory = "no memory for the message from " + name;
    if (!memory.Reserve(known > 0 ? known + 1 : 64 * 1024, 0)) {
        error = noMemory;
        return false;
    }
    while (length < limit) {
        if (length == memory.Capacity() && !memory.Reserve(std::min(memory.Capacity() * 2, limit), length)) {
            error = noMemory;
            return false;
        }
        std::size_t room = std::min(memory.Capacity(), limit) - length;
        std::size_t taken = std::fread(memory.Data() + length, 1, room, file);
        length += taken;
        if (taken < room) {
            break;
        }
    }
    if (std::ferror(file)) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    if (length > maxLength) {
        error = TooLong(name, maxLength);
        return false;
    }
    return true;
}

} // namespace

bool ReadMessageFile(const std::string& path, std::size_t maxLength, MessageMemory& memory, std::size_t& length,
                     std::string& error) {
    length = 0;
    if (path == "-") {
        ReadStandardInputAsBytes();
        return ReadWhole(stdin, "standard input", 0, maxLength, memory, length, error);
    }
    // Quoted so that the user's error line stays one line and cannot drive the terminal.
    std::string name = QuotedArgument(path);
    // Each system fails a directory in its own way (Linux opens it and gives
    // a size of its own, Windows denies it), so it is named for what it is.
    std::error_code kindUnknown;
    if (std::filesystem::is_directory(path, kindUnknown)) {
        error = "cannot read " + name + ": it is a directory";
        return false;
    }
    std::uintmax_t size = RegularFileSize(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    bool read = ReadWhole(file, name, size, maxLength, memory, length, error);
    std::fclose(file);
    return read;
}
