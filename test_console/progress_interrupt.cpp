#include "test_console/progress_interrupt.h"

#include "test_console/terminal.h"

#include <atomic>

namespace {

// Read by a signal handler: a lock-free atomic, not a plain variable.
std::atomic<std::size_t> shownLength{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "a signal handler reads it");
// Sequentially consistent, so that of a change that begins and an interrupt
// that stops changes at the same moment, at least one sees the other.
std::atomic<bool> changing{false};
std::atomic<bool> stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

} // namespace

void ProgressInterrupt::Showing(std::size_t length) {
    shownLength.store(length);
}

bool ProgressInterrupt::BeginChange() {
    changing.store(true);
    if (stopped.load()) {
        changing.store(false);
        return false;
    }
    return true;
}

void ProgressInterrupt::EndChange() {
    changing.store(false);
}

void ProgressInterrupt::StopChanges() {
    stopped.store(true);
}

bool ProgressInterrupt::ChangeUnderWay() {
    return changing.load();
}

void ProgressInterrupt::EraseShownLine() {
    std::size_t length = shownLength.exchange(0);
    if (length > 0) {
        EraseStandardErrorLine(length);
    }
}
