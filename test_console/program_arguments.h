#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, as UTF-8 where the system gives
// text: on Windows they are read as UTF-16 from the command line itself, not
// through the ANSI code page that main's argv has passed through (which turns
// every character outside it into '?'); on POSIX they are argv's bytes.
std::vector<std::string> ProgramArguments(int argc, char* argv[]);
