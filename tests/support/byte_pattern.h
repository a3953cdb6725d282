#pragma once

#include <cstddef>
#include <string>

// `size` bytes whose position can be told from their value, so that a lost,
// shifted or reordered piece of a large block shows.
std::string Pattern(std::size_t size);
