#pragma once

#include <iosfwd>
#include <optional>

// The role chosen at the menu (1 to 4) and the port typed in for it.
struct TestSelection {
    int selection;
    int port;
};

// The console's questions: which role to run, then on which port. It reads
// answers from any stream, so a script, a test or a fuzzer can answer it.
class ConsoleDialogue {
public:
    ConsoleDialogue(std::istream& input, std::ostream& output);

    // Asks until it has a role and a port; empty when the input ends first.
    std::optional<TestSelection> Ask();

private:
    enum class Answer { Number, NotANumber, EndOfInput };

    Answer ReadNumber(int& value);
    void ShowMenu();

    std::istream& input;
    std::ostream& output;
};
