#include "test_console/message_memory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

// Large pages on Windows need a privilege that an ordinary user lacks, so
// the block is ordinary committed memory, zero-filled by the system.
MessageMemory::~MessageMemory() {
    if (data != nullptr) {
        VirtualFree(data, 0, MEM_RELEASE);
    }
}

bool MessageMemory::Reserve(std::size_t length, std::size_t kept) {
    if (length <= capacity && data != nullptr) {
        return true;
    }
    std::size_t wanted = length > 0 ? length : 1;
    char* grown = static_cast<char*>(VirtualAlloc(nullptr, wanted, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (grown == nullptr) {
        return false;
    }
    if (data != nullptr) {
        std::memcpy(grown, data, kept < capacity ? kept : capacity);
        VirtualFree(data, 0, MEM_RELEASE);
    }
    data = grown;
    capacity = wanted;
    return true;
}
