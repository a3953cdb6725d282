#pragma once

#include <string>

// The name the console was run as, which its messages, its usage and
// --version say, so that what it tells a user to type works under the name
// they typed (drennic-console when installed, test_console in a build tree).
// Set once, at the start of main; "test_console" until then.
void SetProgramName(const std::string& name);
const std::string& ProgramName();
