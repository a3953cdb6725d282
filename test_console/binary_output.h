#pragma once

// For its lifetime, standard output carries bytes unchanged: on Windows the
// C run-time would otherwise write each line feed as CR LF. Report lines
// before and after keep the platform's line ends.
class BinaryOutput {
public:
    BinaryOutput();
    ~BinaryOutput();

    BinaryOutput(const BinaryOutput&) = delete;
    BinaryOutput& operator=(const BinaryOutput&) = delete;

private:
    // The mode to restore: Windows has one to restore, POSIX none.
    [[maybe_unused]] int previousMode;
};
