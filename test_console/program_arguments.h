#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, as UTF-8 where the system gives
// text: on Windows they are read as UTF-16 from the command line itself, not
// through the ANSI code page that main's argv has passed through (which turns
// every character outside it into '?'); on POSIX they are argv's bytes.
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

// The name the program was run as: the last component of argv[0] (on Windows
// of the command line's first word, as UTF-8, without its ".exe"); empty
// when the system gives none.
std::string ProgramNameOf(int argc, char* argv[]);
