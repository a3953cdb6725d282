#pragma once

#include <iosfwd>

// Whether everything written to `out` and standard output has reached them:
// a full device, a closed output or a pipe whose reader has gone fail the
// write or the flush. Flushes both.
bool OutputWrittenWhole(std::ostream& out);
