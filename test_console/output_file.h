#pragma once

#include "drennic_network/core/native_handle.h"

#include <cstddef>
#include <string>

// The file of -o, written whole or not at all. The message goes to a file
// of its own in FILE's folder, with no name at all where the system offers
// that (Linux's O_TMPFILE), else a hidden one of a short fixed-length name
// that no interrupt leaves behind; Commit flushes it to disk and only then
// gives it its name. Until then, and for ever if it did not come whole,
// FILE is as it was. A character device or a FIFO at FILE (on Windows a
// device such as NUL, or a pipe) is written into where it is, as a shell's
// redirection would: it is never replaced by a regular file.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks that FILE can be a target (not a directory, nor a name ending
    // in a slash; a folder that is there and can be written) and readies
    // the file the message goes into: false, with `error` one line for the
    // user.
    bool Open(std::string& error);
    // For one of the numbered files FILE.N of a server that keeps
    // listening, checked as Open checks: Commit names it FILE.N, N the
    // lowest number from `firstNumber` on that names no file, and never
    // replaces one.
    bool OpenNumbered(long long firstNumber, std::string& error);
    NativeHandle Handle() const { return handle; }
    // Writes all of `length` bytes: false, with the system's words in
    // `error`, when it cannot.
    bool Write(const char* data, std::size_t length, std::string& error);
    // Flushes it to disk and names it: FILE, replacing what was there in one
    // step (after Open), or FILE.N (after OpenNumbered). False, with
    // `error`, when any of that fails; nothing is then left of it, and FILE
    // is as it was. A file written in place is flushed as far as it can be.
    bool Commit(std::string& error);
    // The N of a numbered file's Commit.
    long long CommittedNumber() const { return number; }
    // Closes it and leaves nothing of it; FILE stays as it was (but for what
    // was already written into a file written in place).
    void Discard();
    // Whether the message goes straight into what is at FILE.
    bool WritesDirectly() const { return direct; }

private:
    bool OpenInPlace(std::string& error);
    bool OpenTemporary(std::string& error);
    bool NameTemporary(std::string& error);

    std::string path;
    // The temporary file's name; empty while it has none.
    std::string temporary;
    NativeHandle handle{};
    bool open = false;
    bool numbered = false;
    bool direct = false;
    long long number = 0;
};
