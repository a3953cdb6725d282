#include "test_console/program_arguments.h"

std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
    if (argc < 1) {
        return {};
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string ProgramNameOf(int argc, char* argv[]) {
    if (argc < 1 || argv[0] == nullptr) {
        return std::string();
    }
    std::string path = argv[0];
    return path.substr(path.find_last_of('/') + 1);
}
