#include "test_console/program_name.h"

#include "test_console/received_text.h"

namespace {

std::string& StoredName() {
    static std::string name = "test_console";
    return name;
}

} // namespace

// The name comes from whoever started the program, so it is shown as an
// argument is: on one line, with nothing in it that could drive a terminal.
// An empty one leaves the build's name.
void SetProgramName(const std::string& name) {
    if (!name.empty()) {
        StoredName() = ShownOnOneLine(name);
    }
}

const std::string& ProgramName() {
    return StoredName();
}
