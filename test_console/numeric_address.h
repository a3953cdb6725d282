#pragma once

#include <string>

// Whether `text` is an address written in numbers (127.0.0.1, ::1,
// fe80::1%2), which the resolver takes without looking up a name: the
// system's own parser decides (getaddrinfo with AI_NUMERICHOST), which reads
// no hosts file and asks no name server. On Windows, once Winsock has
// started.
bool IsNumericAddress(const std::string& text);
