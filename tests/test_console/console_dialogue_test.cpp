#include "support/dialogue_texts.h"
#include "test_console/console_dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace dialogue_text;

struct DialogueCase {
    const char* name;
    std::string input;
    std::string output;
    std::optional<TestSelection> result;
};

// GoogleTest prints the case in a failure message.
void PrintTo(const DialogueCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(ConsoleDialogueTest, WritesTheExactTextAndReturnsTheAnswer) {
    const DialogueCase& c = GetParam();
    std::istringstream input(c.input);
    std::ostringstream output;

    std::optional<TestSelection> result = ConsoleDialogue(input, output).Ask();

    EXPECT_EQ(output.str(), c.output);
    ASSERT_EQ(result.has_value(), c.result.has_value());
    if (c.result) {
        EXPECT_EQ(result->selection, c.result->selection);
        EXPECT_EQ(result->port, c.result->port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConsoleDialogueTest,
    ::testing::Values(
        DialogueCase{"NumbersOutsideTheMenu", "0\n5\n2\n5000\n", menu + invalid + menu + invalid + menu + portPrompt,
                     TestSelection{2, 5000}},
        DialogueCase{"NegativeAtTheMenu", "-1\n3\n80\n", menu + invalid + menu + portPrompt, TestSelection{3, 80}},
        // A wrong answer takes the rest of its line with it: the 3 after the
        // letters is not read as the next answer.
        DialogueCase{"LettersAtTheMenu", "abc 3\n1\n80\n", menu + invalid + menu + portPrompt, TestSelection{1, 80}},
        DialogueCase{"BeyondIntAtTheMenu", "99999999999 3\n4\n7\n", menu + invalid + menu + portPrompt,
                     TestSelection{4, 7}},
        DialogueCase{"BelowIntAtTheMenu", "-99999999999\n2\n7\n", menu + invalid + menu + portPrompt,
                     TestSelection{2, 7}},
        DialogueCase{"LettersAtThePort", "3\nabc 7\n6000\n", menu + portPrompt + portPrompt, TestSelection{3, 6000}},
        DialogueCase{"BeyondIntAtThePort", "3\n99999999999\n6000\n", menu + portPrompt + portPrompt,
                     TestSelection{3, 6000}},
        DialogueCase{"BothAnswersOnOneLine", "2 5000\n", menu + portPrompt, TestSelection{2, 5000}},
        DialogueCase{"PortWithoutLineEnd", "2\n5000", menu + portPrompt, TestSelection{2, 5000}},
        // Ports are not checked here; the sockets take their low 16 bits.
        DialogueCase{"PortZero", "1\n0\n", menu + portPrompt, TestSelection{1, 0}},
        DialogueCase{"PortAbove65535", "1\n70000\n", menu + portPrompt, TestSelection{1, 70000}},
        DialogueCase{"NegativePort", "1\n-1\n", menu + portPrompt, TestSelection{1, -1}},
        DialogueCase{"InputEndsAtTheMenu", "", menu, std::nullopt},
        DialogueCase{"InputEndsAfterAWrongAnswer", "0\n", menu + invalid + menu, std::nullopt},
        DialogueCase{"InputEndsInLettersAtTheMenu", "abc", menu + invalid + menu, std::nullopt},
        DialogueCase{"InputEndsAtThePort", "2\n", menu + portPrompt, std::nullopt},
        DialogueCase{"InputEndsInLettersAtThePort", "2\nabc", menu + portPrompt + portPrompt, std::nullopt}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

// The key that ends the program's wait is the byte after the port's line, so
// whatever else that line holds must be gone when the dialogue returns.
TEST(ConsoleDialogue, LeavesTheByteAfterThePortLineUnread) {
    std::istringstream input("2\n5000 and more\nk");
    std::ostringstream output;

    std::optional<TestSelection> result = ConsoleDialogue(input, output).Ask();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->port, 5000);
    EXPECT_EQ(input.get(), 'k');
}

TEST(ConsoleDialogue, FlushesEveryLine) {
    // Records what had been written at each flush: a line that is not flushed
    // would not reach a user at the other end of a pipe before the program
    // blocks on the network.
    class FlushLog : public std::stringbuf {
    public:
        std::set<std::string> flushed;

    protected:
        int sync() override {
            flushed.insert(str());
            return 0;
        }
    };
    FlushLog log;
    std::ostream output(&log);
    std::istringstream input("9\n1\n80\n");

    ConsoleDialogue(input, output).Ask();

    const std::string text = log.str();
    ASSERT_EQ(text, menu + invalid + menu + portPrompt);
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
        EXPECT_EQ(log.flushed.count(text.substr(0, end + 1)), 1u) << "not flushed after: " << text.substr(0, end + 1);
    }
}

} // namespace
