#pragma once

// True when standard output is a terminal (a console window on Windows),
// not a pipe or a file.
bool StandardOutputIsTerminal();
