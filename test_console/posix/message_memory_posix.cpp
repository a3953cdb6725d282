#include "test_console/message_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

// The size of a huge page on x86-64 and arm64 Linux. A block that starts on
// such a boundary can be backed by huge pages from its first byte.
constexpr std::size_t hugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t length, std::size_t unit) {
    return (length + unit - 1) / unit * unit;
}

// An anonymous mapping of `length` bytes, on a huge-page boundary when it is
// large enough to hold one; null when the system has no room.
char* MapMessage(std::size_t length) {
    if (length < hugePage) {
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }
    // Map one huge page more, then give back what lies before the first
    // boundary and after the block.
    std::size_t mappedLength = length + hugePage;
    void* mapped = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = RoundUp(start, hugePage);
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    std::size_t after = mappedLength - (aligned - start) - length;
    if (after > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), after);
    }
    char* block = reinterpret_cast<char*>(aligned);
    // Only a request: where huge pages are off, ordinary pages serve.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

} // namespace

MessageMemory::~MessageMemory() {
    if (data != nullptr) {
        munmap(data, capacity);
    }
}

bool MessageMemory::Reserve(std::size_t length, std::size_t kept) {
    if (length <= capacity && data != nullptr) {
        return true;
    }
    std::size_t wanted = RoundUp(length > 0 ? length : 1, length >= hugePage ? hugePage : 4096);
    char* grown = MapMessage(wanted);
    if (grown == nullptr) {
        return false;
    }
    if (data != nullptr) {
        std::memcpy(grown, data, kept < capacity ? kept : capacity);
        munmap(data, capacity);
    }
    data = grown;
    capacity = wanted;
    return true;
}
