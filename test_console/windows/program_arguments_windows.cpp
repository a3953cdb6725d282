#include "test_console/program_arguments.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

namespace {

// A lone surrogate becomes U+FFFD, as WideCharToMultiByte does by default.
std::string ToUtf8(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], length, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(length - 1));
    return converted;
}

} // namespace

// CommandLineToArgvW splits the line by the same rules as the C run-time's
// argv; argv itself is used only if the system cannot split it.
std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argc < 1 ? std::vector<std::string>() : std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(ToUtf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

// Either separator may come before the name, and a drive's colon ("C:name");
// the suffix is whatever case the command had.
std::string ProgramNameOf(int argc, char* argv[]) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string path;
    if (wide != nullptr && count > 0) {
        path = ToUtf8(wide[0]);
    } else if (argc > 0 && argv[0] != nullptr) {
        path = argv[0];
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    std::string name = path.substr(path.find_last_of("/\\:") + 1);
    const std::string suffix = ".exe";
    if (name.size() > suffix.size()) {
        std::string end = name.substr(name.size() - suffix.size());
        for (char& c : end) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (end == suffix) {
            name.resize(name.size() - suffix.size());
        }
    }
    return name;
}
