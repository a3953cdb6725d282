#pragma once

#include <cstdint>

// The message of the console's roles, whether the menu dialogue or the
// command line chose them.

// What a client sends unless told otherwise: the integer 20, as its four
// bytes in host byte order (14 00 00 00 on x86).
constexpr std::int32_t clientPayload = 20;

// The server's receive buffer: the longest message that it takes whole.
constexpr int serverBufferLength = 1024;
