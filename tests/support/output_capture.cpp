#include "support/output_capture.h"

#include <iostream>

OutputCapture::OutputCapture() : saved(std::cout.rdbuf(captured.rdbuf())) {}

OutputCapture::~OutputCapture() {
    std::cout.rdbuf(saved);
}

std::string OutputCapture::Text() const {
    return captured.str();
}

void OutputCapture::Clear() {
    captured.str(std::string());
}

std::string ReportLine(int code, const std::string& label) {
    return "Winsock Error: " + std::to_string(code) + " from " + label + "\n";
}
