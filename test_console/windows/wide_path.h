#pragma once

#include <string>

// A UTF-8 path (the command line's arguments are UTF-8 on every build) as
// the UTF-16 that the wide file calls take: no code page stands between.
std::wstring WidePath(const std::string& path);

// The system's words for GetLastError's `code`, on one line.
std::string SystemErrorWords(unsigned long code);
