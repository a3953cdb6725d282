#pragma once

#include <sstream>
#include <streambuf>
#include <string>

// Collects what is written to std::cout while it lives. Only one thread may
// write to std::cout during a capture.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string Text() const;
    // Forgets what was collected so far.
    void Clear();

private:
    std::ostringstream captured;
    std::streambuf* saved;
};

// The line that NetworkCore::ReportError writes for `code` and `label`.
std::string ReportLine(int code, const std::string& label);
