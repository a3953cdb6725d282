#pragma once

#include "drennic_network/core/native_handle.h"

#include <cstddef>
#include <string>

// The file of -o, written whole or not at all: the message goes to a
// temporary file in the same folder, which is flushed to disk and renamed
// over the file only when the message came whole (Commit). Until then, and
// for ever if it did not, the file is as it was; the temporary file is
// removed on every failure, and when this object ends without a Commit.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file: false, with `error` a line for the user.
    bool Open(std::string& error);
    // For one of the numbered files FILE.N of a server that keeps
    // listening: Commit names it FILE.N, N the lowest number from
    // `firstNumber` on that names no file, and never replaces one.
    bool OpenNumbered(long long firstNumber, std::string& error);
    // The N of a numbered file's Commit.
    long long CommittedNumber() const { return number; }
    NativeHandle Handle() const { return handle; }
    // Writes all of `length` bytes to the temporary file: false, with the
    // system's words in `error`, when it cannot.
    bool Write(const char* data, std::size_t length, std::string& error);
    // Flushes, closes and renames it over the file: false, with `error`,
    // when any of that fails (the temporary file is then removed).
    bool Commit(std::string& error);
    // Closes and removes the temporary file; the file stays as it was.
    void Discard();

private:
    std::string path;
    std::string temporary;
    NativeHandle handle{};
    bool open = false;
    bool numbered = false;
    long long number = 0;
};
