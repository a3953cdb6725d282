#pragma once

#include <mutex>
#include <string>
#include <vector>

// Every report line of the layer while it lives, from any thread, in the
// order written; afterwards the lines go to std::cout again.
class ReportCollector {
public:
    ReportCollector();
    ~ReportCollector();

    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    // The lines so far, sorted: two sides of a transfer report in their own
    // threads' order.
    std::vector<std::string> Sorted();
    void Clear();

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};
