#pragma once

#include <cstddef>

// Memory for one whole message, zero-filled, taken from the system in one
// piece: where the system offers it, in huge pages, so that a large message
// does not pay a page fault per 4 KiB page. Only the pages that are written
// become resident. It grows on request, keeping what it holds.
class MessageMemory {
public:
    MessageMemory() = default;
    ~MessageMemory();

    MessageMemory(const MessageMemory&) = delete;
    MessageMemory& operator=(const MessageMemory&) = delete;

    // Room for at least `length` bytes, the first `kept` of them kept: false
    // when the system has no memory for it (what it held stays).
    bool Reserve(std::size_t length, std::size_t kept);

    char* Data() const { return data; }
    std::size_t Capacity() const { return capacity; }

private:
    char* data = nullptr;
    std::size_t capacity = 0;
};
