#pragma once

// The standard streams as a one-shot program on the command line needs them.

// Opens each standard stream that is closed (descriptors 0, 1 and 2; on
// Windows the standard handles) on the null device, so that no socket can
// take its place, and the wrong way round (input for writing, output for
// reading), so that a use of it still fails as on a closed stream.
void HoldClosedStandardStreams();

// From now on a write to a pipe whose reader has gone fails as a call, which
// the program reports, instead of ending the program by a signal.
void MakeBrokenPipeAWriteError();

// Standard input gives its bytes as they are: on Windows the C run-time would
// otherwise turn CR LF into LF and end the input at a Ctrl-Z byte.
void ReadStandardInputAsBytes();

#include "drennic_network/core/native_handle.h"

// The system's handles of standard input and output, for a transfer that
// moves bytes without the C++ streams.
NativeHandle StandardInputHandle();
NativeHandle StandardOutputHandle();
