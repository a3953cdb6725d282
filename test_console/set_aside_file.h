#pragma once

#include "drennic_network/core/native_handle.h"

#include <cstddef>
#include <functional>
#include <string>

// A message kept aside while it waits for its turn at standard output: an
// unnamed file in the system's temporary folder (Linux's O_TMPFILE, else one
// whose name goes at once; on Windows one deleted when it is closed), never
// memory, so that it may be of any length. Nothing of it outlives it.
class SetAsideFile {
public:
    SetAsideFile() = default;
    ~SetAsideFile();

    SetAsideFile(const SetAsideFile&) = delete;
    SetAsideFile& operator=(const SetAsideFile&) = delete;

    // False, with `error` one line for the user.
    bool Open(std::string& error);
    // Where the message is written as it comes.
    NativeHandle Handle() const { return handle; }
    // Reads what was written from its start, through `piece` of `length`
    // bytes, handing each read to `take` (false stops): false, with the
    // system's number in `error` (0 when `take` stopped), when it did not
    // read to the end.
    bool ReadBack(char* piece, std::size_t length, const std::function<bool(const char*, std::size_t)>& take,
                  int& error);

    // Writes what was written, from its start, to standard output's handle
    // past the C++ streams (on Linux by sendfile, with no copy through the
    // program, where the output takes it): false, with the system's number
    // in `readError` or `writeError`, when it did not write it all.
    bool CopyToStandardOutput(int& readError, int& writeError);

private:
    NativeHandle handle{};
    bool open = false;
};
