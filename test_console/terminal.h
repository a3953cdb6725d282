#pragma once

// Whether standard output is a terminal (a Windows console on Windows), where
// control bytes are acted on rather than shown; false for a pipe or a file.
bool StandardOutputIsTerminal();
