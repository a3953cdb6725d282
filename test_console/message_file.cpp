#include "test_console/message_file.h"

#include "test_console/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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

bool ReadWhole(std::FILE* file, const std::string& name, std::size_t maxLength, MessageMemory& memory,
               std::size_t& length, std::string& error) {
    std::size_t known = SizeIfKnown(file);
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
        return ReadWhole(stdin, "standard input", maxLength, memory, length, error);
    }
    std::string name = "'" + path + "'";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    bool read = ReadWhole(file, name, maxLength, memory, length, error);
    std::fclose(file);
    return read;
}
