/*
 * Appends each line that NetworkCore reports to a list under a mutex and hands out sorted copies
 * of it. The registered function holds `this`, so the destructor has to redirect the reports
 * before the list is destroyed.
 */
#include "support/report_collector.h"

#include "drennic_network/core/network_core.h"

#include <algorithm>
#include <iostream>

ReportCollector::ReportCollector() {
    NetworkCore::GetInstance()->SetReportFunction([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
}

ReportCollector::~ReportCollector() {
    NetworkCore::GetInstance()->SetReportStream(std::cout);
}

std::vector<std::string> ReportCollector::Sorted() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void ReportCollector::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
}
