#pragma once

#include "drennic_network/core/native_handle.h"

#include <string>

// The file that a client streams its message from: FILE of -f, opened for
// reading, or standard input for "-". It closes what it opened, once.
class MessageSource {
public:
    MessageSource() = default;
    ~MessageSource();

    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;

    // False, with `error` a line for the user, when the file cannot be read.
    bool Open(const std::string& path, std::string& error);
    NativeHandle Handle() const { return handle; }

private:
    NativeHandle handle{};
    bool owned = false;
};
