#pragma once

#include <cstdio>
#include <cstdlib>

// A property that a fuzz target checks on every input. A broken one aborts,
// which libFuzzer reports as a crash and saves the input as a crash file.
#define FUZZ_REQUIRE(condition, what)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition);         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
