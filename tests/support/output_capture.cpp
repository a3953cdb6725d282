#include "support/output_capture.h"

#include "support/winsock_api.h"

#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define close _close
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// The C run-time's tmpfile names its files in the root folder from a counter
// of its own, so test programs running side by side under Wine take each
// other's names and one of them fails. A name of the process's own, in the
// temporary folder, cannot clash; the file goes when it is closed.
std::FILE* OpenScratchFile() {
    static std::atomic<int> made{0};
    const char* folder = std::getenv("TEMP");
    if (folder == nullptr) {
        folder = std::getenv("TMP");
    }
    std::string path = std::string(folder != nullptr ? folder : ".") + "\\drennic-capture-" + std::to_string(_getpid())
                       + "-" + std::to_string(made++) + ".txt";
    return std::fopen(path.c_str(), "w+bD");
}
#else
std::FILE* OpenScratchFile() {
    return std::tmpfile();
}
#endif

void FlushStandardOutput() {
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

OutputCapture::OutputCapture() : captured(nullptr) {
    // Starting a capture must not disturb a failure that is about to be reported.
    int lastError = WSAGetLastError();
    captured = OpenScratchFile();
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
