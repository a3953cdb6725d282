/*
 * Builds repeatable test blocks by computing each byte from its index.
 */
#include "support/byte_pattern.h"

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    return bytes;
}
