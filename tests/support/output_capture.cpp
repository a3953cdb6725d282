#include "support/output_capture.h"

#include "drennic_network/core/socket_api.h"

#include <gtest/gtest.h>

#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define close _close
#else
#include <unistd.h>
#endif

namespace {

void FlushStandardOutput() {
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

OutputCapture::OutputCapture() : captured(nullptr) {
    // Starting a capture must not disturb a failure that is about to be reported.
    int lastError = WSAGetLastError();
    captured = std::tmpfile();
    FlushStandardOutput();
    savedDescriptor = dup(fileno(stdout));
    if (captured == nullptr || savedDescriptor < 0 || dup2(fileno(captured), fileno(stdout)) < 0) {
        ADD_FAILURE() << "standard output could not be captured";
    }
    WSASetLastError(lastError);
}

OutputCapture::~OutputCapture() {
    FlushStandardOutput();
    if (savedDescriptor >= 0) {
        dup2(savedDescriptor, fileno(stdout));
        close(savedDescriptor);
    }
    if (::testing::Test::HasFailure()) {
        std::cout << "[ captured output ]\n" << ReadFrom(0) << "[ end of captured output ]" << std::endl;
    }
    if (captured != nullptr) {
        std::fclose(captured);
    }
}

std::string OutputCapture::Text() const {
    FlushStandardOutput();
    return ReadFrom(start);
}

std::string OutputCapture::FlushedText() const {
    return ReadFrom(start);
}

void OutputCapture::Clear() {
    FlushStandardOutput();
    if (captured != nullptr) {
        std::fseek(captured, 0, SEEK_END);
        start = std::ftell(captured);
    }
}

std::string OutputCapture::ReadFrom(long offset) const {
    std::string text;
    if (captured == nullptr) {
        return text;
    }
    std::fflush(captured);
    std::fseek(captured, offset, SEEK_SET);
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof(chunk), captured)) > 0) {
        text.append(chunk, count);
    }
    return text;
}

std::string ReportLine(int code, const std::string& label) {
    return "Winsock Error: " + std::to_string(code) + " from " + label + "\n";
}
