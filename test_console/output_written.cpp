/*
 * Flushes the stream, then C's stdout, and reports failure from either.
 */
#include "test_console/output_written.h"

#include <cstdio>
#include <ostream>

bool OutputWrittenWhole(std::ostream& out) {
    out.flush();
    bool flushed = std::fflush(stdout) == 0;
    return out.good() && flushed && std::ferror(stdout) == 0;
}
