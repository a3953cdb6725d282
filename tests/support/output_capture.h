#pragma once

#include <cstdio>
#include <string>

// Collects what is written to standard output while it lives. It redirects
// the C library's standard output itself, not just std::cout's buffer: a
// Windows DLL of the layer carries its own C++ run-time, and with it a
// std::cout of its own, which reaches the process's standard output only
// through the C library. Only one thread may write during a capture. If the
// test has failed by the time the capture ends, what it collected (GoogleTest's
// failure messages among it) is written out after all.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string Text() const;
    // What has reached standard output without this capture flushing any
    // stream: what the writers have flushed themselves.
    std::string FlushedText() const;
    // Forgets what was collected so far.
    void Clear();

private:
    std::string ReadFrom(long offset) const;

    std::FILE* captured;
    int savedDescriptor;
    long start = 0;
};

// The line that NetworkCore::ReportError writes for `code` and `label`.
std::string ReportLine(int code, const std::string& label);
