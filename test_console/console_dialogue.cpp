#include "test_console/console_dialogue.h"

#include <istream>
#include <limits>
#include <ostream>

ConsoleDialogue::ConsoleDialogue(std::istream& input, std::ostream& output) : input(input), output(output) {}

std::optional<TestSelection> ConsoleDialogue::Ask() {
    int selection = 0;
    while (selection < 1 || selection > 4) {
        ShowMenu();
        Answer answer = ReadNumber(selection);
        if (answer == Answer::EndOfInput) {
            return std::nullopt;
        }
        if (answer == Answer::NotANumber) {
            selection = 0;
        }
        if (selection < 1 || selection > 4) {
            output << "Please enter a valid selection" << std::endl;
        }
    }

    int port = 0;
    for (;;) {
        output << "Enter port number: " << std::endl;
        Answer answer = ReadNumber(port);
        if (answer == Answer::EndOfInput) {
            return std::nullopt;
        }
        if (answer == Answer::Number) {
            break;
        }
    }
    // The rest of the port's line belongs to that answer, not to the key
    // press that the program waits for at its end.
    input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return TestSelection{selection, port};
}

// Letters, or a number too large for an int, are a wrong answer: the rest of
// their line goes with them, so the next question reads fresh input.
ConsoleDialogue::Answer ConsoleDialogue::ReadNumber(int& value) {
    if (input >> value) {
        return Answer::Number;
    }
    if (input.eof() || input.bad()) {
        return Answer::EndOfInput;
    }
    input.clear();
    input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return Answer::NotANumber;
}

void ConsoleDialogue::ShowMenu() {
    output << "Run test application as:" << std::endl;
    output << "1. TCP Client" << std::endl;
    output << "2. TCP Server" << std::endl;
    output << "3. UDP Client" << std::endl;
    output << "4. UDP Server" << std::endl;
}
