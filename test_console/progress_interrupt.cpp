#include "test_console/progress_interrupt.h"

#include "test_console/terminal.h"

#include <atomic>

namespace {

// Read by a signal handler: a lock-free atomic, not a plain variable.
std::atomic<std::size_t> shownLength{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "a signal handler reads it");

} // namespace

void ProgressInterrupt::Showing(std::size_t length) {
    shownLength.store(length);
}

void ProgressInterrupt::EraseShownLine() {
    std::size_t length = shownLength.exchange(0);
    if (length > 0) {
        EraseStandardErrorLine(length);
    }
}
