// The console's dialogue fed generated and mutated answers: letters, signs,
// numbers beyond int, bytes that are no text, very long lines, and the end
// of input at every point. Every run must end, print nothing but the
// dialogue's own lines in the dialogue's order, and return a selection only
// from 1 to 4 with a port that was typed in. For answers generated from a
// known transcript the exact output and result are known as well.
//
// DRENNIC_FUZZ_INPUTS sets how many inputs a run feeds (100000 by default),
// DRENNIC_FUZZ_SEED the seed (printed, so that a failing run can be repeated).

#include "support/dialogue_run.h"
#include "support/dialogue_texts.h"
#include "test_console/console_dialogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace dialogue_text;

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 10);
}

using dialogue_run::Outcome;

Outcome RunDialogue(const std::string& input, bool trickle) {
    // Every answer read takes at least one byte or ends the input, and no
    // answer makes the dialogue write more than a menu and an error line.
    return dialogue_run::RunDialogueOn(input, trickle,
                                       (input.size() + 2) * (menu.size() + invalid.size() + portPrompt.size()));
}

// Printable form of an input for a failure message, cut short if long.
std::string Shown(const std::string& bytes) {
    std::string shown;
    for (std::size_t i = 0; i < bytes.size() && i < 300; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            shown += escaped;
        }
    }
    if (bytes.size() > 300) {
        shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return shown;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The numbers a stream read of an int could have taken from the input, in
// input order: a sign or none, then all the digits there are, within int. A
// read starts at the input's start, after a blank, or where the number
// before it ended (a failed read takes the rest of its line), so a sign may
// follow a digit and a digit may not.
std::vector<long long> TypedNumbers(const std::string& input) {
    std::vector<long long> numbers;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t start = at;
        bool mayStart = start == 0 || IsSpace(input[start - 1])
                        || (IsDigit(input[start - 1]) && (input[start] == '+' || input[start] == '-'));
        bool negative = input[at] == '-';
        if (input[at] == '+' || input[at] == '-') {
            ++at;
        }
        if (at >= input.size() || !IsDigit(input[at])) {
            at = start + 1;
            continue;
        }
        long long value = 0;
        for (; at < input.size() && IsDigit(input[at]); ++at) {
            value = std::min(value * 10 + (input[at] - '0'), 1LL + INT_MAX);
        }
        value = negative ? -value : value;
        if (mayStart && value >= INT_MIN && value <= INT_MAX) {
            numbers.push_back(value);
        }
    }
    return numbers;
}

// What must hold for any input, whatever it is.
void CheckAnyRun(const std::string& input, const Outcome& outcome, std::uint64_t index) {
    SCOPED_TRACE("input " + std::to_string(index) + ": \"" + Shown(input) + "\"");
    ASSERT_TRUE(outcome.ended) << "the dialogue kept writing without reading";

    // (menu invalid)* menu prompt*, nothing else and nothing in between.
    const std::string& output = outcome.output;
    std::size_t at = 0;
    std::size_t menus = 0;
    for (;;) {
        ASSERT_EQ(output.compare(at, menu.size(), menu), 0) << "expected the menu at byte " << at << ": " << output;
        at += menu.size();
        ++menus;
        if (output.compare(at, invalid.size(), invalid) != 0) {
            break;
        }
        at += invalid.size();
    }
    std::size_t prompts = 0;
    while (output.compare(at, portPrompt.size(), portPrompt) == 0) {
        at += portPrompt.size();
        ++prompts;
    }
    ASSERT_EQ(at, output.size()) << "text that is not the dialogue's: " << output.substr(at, 200);

    if (!outcome.result) {
        return;
    }
    ASSERT_GE(prompts, 1u) << "a port was returned without being asked for";
    ASSERT_GE(outcome.result->selection, 1);
    ASSERT_LE(outcome.result->selection, 4);

    // The selection and, after it, the port were both typed in.
    std::vector<long long> typed = TypedNumbers(input);
    bool found = false;
    for (std::size_t s = 0; s < typed.size() && !found; ++s) {
        if (typed[s] != outcome.result->selection) {
            continue;
        }
        for (std::size_t p = s + 1; p < typed.size() && !found; ++p) {
            found = typed[p] == outcome.result->port;
        }
    }
    ASSERT_TRUE(found) << "selection " << outcome.result->selection << " and port " << outcome.result->port
                       << " are not both in the input, in that order";
}

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random(seed) {}

    // Uniform enough for test data, and the same on every platform (the
    // standard distributions are not).
    std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : random() % bound; }
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }
    template <std::size_t N> const char* Pick(const char* const (&choices)[N]) { return choices[Below(N)]; }

    // Blanks within a line: a number read skips them.
    std::string Blanks() {
        static const char blanks[] = " \t\r\v\f";
        std::string text;
        for (std::uint64_t n = Below(3); n > 0; --n) {
            text.push_back(blanks[Below(sizeof(blanks) - 1)]);
        }
        return text;
    }

    std::string Digits(std::size_t count) {
        std::string digits;
        for (std::size_t i = 0; i < count; ++i) {
            digits.push_back(static_cast<char>('0' + Below(10)));
        }
        return digits;
    }

    // An int written as a user might: a sign or none, and leading zeros.
    std::string Written(long long value) {
        std::string text;
        if (value < 0) {
            text = "-";
        } else if (OneIn(6)) {
            text = "+";
        }
        if (OneIn(6)) {
            text += std::string(1 + Below(3), '0');
        }
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        return text + std::to_string(magnitude);
    }

    // Something at a number prompt that is not a number: letters and
    // punctuation, a sign with no digits after it, or bytes that are no text.
    // The rest of its line goes with it, whatever it holds.
    std::string NotANumber() {
        static const char* const words[] = {"abc", "x",    "port",     "TCP",  "one",      "e5", ".5", "#",   "!",
                                            "0x",  "\x80", "\xff\xfe", "\x01", "\xc3\xa9", "_",  "*",  "NaN", "inf"};
        std::string word;
        switch (Below(3)) {
        case 0: word = Pick(words); break;
        case 1: word = std::string(1, "+-"[Below(2)]) + Pick(words); break;
        default:
            for (std::uint64_t n = 1 + Below(8); n > 0; --n) {
                char c;
                do {
                    c = static_cast<char>(Below(256));
                } while (IsSpace(c) || IsDigit(c) || c == '+' || c == '-');
                word.push_back(c);
            }
        }
        // "0x" reads as the number 0; keep the word a non-number.
        if (IsDigit(word[0]) || ((word[0] == '+' || word[0] == '-') && word.size() > 1 && IsDigit(word[1]))) {
            word = "z" + word;
        }
        if (OneIn(3)) {
            word += " " + Written(static_cast<long long>(Below(10))) + " rest of the line";
        }
        return word;
    }

    // A number too large or too small for an int.
    std::string BeyondInt() {
        switch (Below(3)) {
        case 0: return OneIn(2) ? "2147483648" : "-2147483649";
        case 1: return std::string(OneIn(2) ? "-" : "") + "9" + Digits(10 + Below(30));
        default: return std::string(OneIn(2) ? "+" : "") + std::to_string(3000000000ULL + Below(1000000000ULL));
        }
    }

    long long AnyInt() {
        switch (Below(5)) {
        case 0: return INT_MAX;
        case 1: return INT_MIN;
        case 2: return static_cast<long long>(Below(65536));
        case 3: return -static_cast<long long>(Below(100000));
        default: return static_cast<long long>(Below(1ULL << 32)) + INT_MIN;
        }
    }

    long long OutOfMenu() {
        switch (Below(4)) {
        case 0: return 0;
        case 1: return 5 + static_cast<long long>(Below(100));
        case 2: return -static_cast<long long>(Below(100));
        default: {
            long long value = AnyInt();
            return value >= 1 && value <= 4 ? 0 : value;
        }
        }
    }

private:
    std::mt19937_64 random;
};

struct Transcript {
    std::string input;
    std::string output;
    std::optional<TestSelection> result;
};

// Answers line by line whose effect is known: each wrong answer is alone on
// its line, so that the dialogue's reading of it is the whole story.
Transcript Generate(Generator& g) {
    Transcript t;
    auto blankLines = [&] {
        // Blank lines are skipped by a number read: they answer nothing.
        for (std::uint64_t n = g.OneIn(4) ? 1 + g.Below(2) : 0; n > 0; --n) {
            t.input += g.Blanks() + "\n";
        }
    };

    for (std::uint64_t wrong = g.Below(6); wrong > 0; --wrong) {
        blankLines();
        std::string answer;
        switch (g.Below(3)) {
        case 0: answer = g.NotANumber(); break;
        case 1: answer = g.BeyondInt(); break;
        default: answer = g.Written(g.OutOfMenu()); break;
        }
        t.input += g.Blanks() + answer + g.Blanks() + "\n";
        t.output += menu + invalid;
    }
    t.output += menu;
    blankLines();
    if (g.OneIn(10)) {
        return t; // the input ends at the menu
    }

    int selection = static_cast<int>(1 + g.Below(4));
    t.input += g.Blanks() + g.Written(selection);
    t.output += portPrompt;
    // The port may follow on the same line.
    t.input += g.OneIn(4) ? std::string(" ") : g.Blanks() + "\n";

    for (std::uint64_t wrong = g.Below(4); wrong > 0; --wrong) {
        blankLines();
        std::string answer = g.OneIn(2) ? g.NotANumber() : g.BeyondInt();
        t.input += g.Blanks() + answer + g.Blanks() + "\n";
        t.output += portPrompt;
    }
    blankLines();
    if (g.OneIn(10)) {
        return t; // the input ends at the port question
    }

    int port = static_cast<int>(g.AnyInt());
    t.input += g.Blanks() + g.Written(port);
    // Whatever follows the port on its line belongs to that answer.
    switch (g.Below(4)) {
    case 0: break;
    case 1: t.input += "\n"; break;
    case 2: t.input += " trailing words\n"; break;
    default: t.input += "abc\nthe key press and more"; break;
    }
    t.result = TestSelection{selection, port};
    return t;
}

std::string Mutate(Generator& g, std::string input) {
    static const char* const pieces[] = {"\n",
                                         " ",
                                         "\r\n",
                                         "\0",
                                         "\xff",
                                         "+",
                                         "-",
                                         "--",
                                         "+-1",
                                         "0",
                                         "3",
                                         "4 ",
                                         "99999999999999999999",
                                         "-2147483648",
                                         "2147483647",
                                         "2147483648",
                                         "\t\v\f",
                                         "1e3",
                                         "0x10",
                                         "abc"};
    for (std::uint64_t n = 1 + g.Below(4); n > 0; --n) {
        std::size_t at = static_cast<std::size_t>(g.Below(input.size() + 1));
        switch (g.Below(7)) {
        case 0:
            if (!input.empty()) {
                input[static_cast<std::size_t>(g.Below(input.size()))] = static_cast<char>(g.Below(256));
            }
            break;
        case 1: {
            const char* piece = g.Pick(pieces);
            // One of the pieces is a zero byte, which has no length as text.
            input.insert(at, piece[0] == '\0' ? std::string(1, '\0') : std::string(piece));
            break;
        }
        case 2: input.erase(at, static_cast<std::size_t>(g.Below(8))); break;
        case 3: input.insert(at, input.substr(at, static_cast<std::size_t>(g.Below(16)))); break;
        case 4: input.insert(at, g.Digits(1 + g.Below(40))); break;
        case 5: {
            if (!g.OneIn(10)) {
                input.insert(at, "\n");
                break;
            }
            // A very long line: mostly letters, now and then all digits or a mebibyte.
            std::size_t length = g.OneIn(50) ? (1u << 20) : static_cast<std::size_t>(1000 + g.Below(64 * 1024));
            input.insert(at, g.OneIn(3) ? std::string(length, '7') : std::string(length, 'q'));
            break;
        }
        default: input.resize(at); break;
        }
    }
    return input;
}

std::string RandomBytes(Generator& g) {
    std::string bytes(static_cast<std::size_t>(g.Below(200)), '\0');
    for (char& c : bytes) {
        // Weighted toward what a number read cares about.
        c = g.OneIn(2) ? "0123456789+- \n\t"[g.Below(15)] : static_cast<char>(g.Below(256));
    }
    return bytes;
}

TEST(DialogueFuzz, EveryInputEndsWithTheDialoguesOwnTextAndATypedSelection) {
    const std::uint64_t seed = EnvironmentNumber("DRENNIC_FUZZ_SEED", 20240611);
    const std::uint64_t inputs = EnvironmentNumber("DRENNIC_FUZZ_INPUTS", 100000);
    std::printf("dialogue fuzz: seed %llu (DRENNIC_FUZZ_SEED), %llu inputs (DRENNIC_FUZZ_INPUTS)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(inputs));
    std::fflush(stdout);

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t fed = 0, known = 0, mutated = 0, random = 0, prefixes = 0, selections = 0, trickled = 0;
    std::size_t longest = 0;
    auto feed = [&](const std::string& input, std::uint64_t index, bool trickle) {
        Outcome outcome = RunDialogue(input, false);
        CheckAnyRun(input, outcome, index);
        if (trickle) {
            // Fed a byte at a time, the same input must read the same way.
            Outcome slow = RunDialogue(input, true);
            EXPECT_EQ(slow.output, outcome.output) << "input " << index << ": \"" << Shown(input) << "\"";
            EXPECT_EQ(slow.result.has_value(), outcome.result.has_value()) << "input " << index;
            if (slow.result && outcome.result) {
                EXPECT_EQ(slow.result->selection, outcome.result->selection) << "input " << index;
                EXPECT_EQ(slow.result->port, outcome.result->port) << "input " << index;
            }
            ++trickled;
        }
        ++fed;
        selections += outcome.result ? 1 : 0;
        longest = std::max(longest, input.size());
        return outcome;
    };

    for (std::uint64_t index = 0; fed < inputs && !::testing::Test::HasFailure(); ++index) {
        // Each input has its own stream of choices, so that one can be made
        // again from the seed and its number alone.
        Generator g(seed ^ (index * 0x9E3779B97F4A7C15ULL));
        Transcript t = Generate(g);
        bool trickle = g.OneIn(8);
        switch (g.Below(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            Outcome outcome = feed(t.input, index, trickle);
            ++known;
            SCOPED_TRACE("input " + std::to_string(index) + ": \"" + Shown(t.input) + "\"");
            ASSERT_EQ(outcome.output, t.output);
            ASSERT_EQ(outcome.result.has_value(), t.result.has_value());
            if (t.result) {
                ASSERT_EQ(outcome.result->selection, t.result->selection);
                ASSERT_EQ(outcome.result->port, t.result->port);
            }
            break;
        }
        case 4:
            feed(RandomBytes(g), index, trickle);
            ++random;
            break;
        case 5:
            if (g.OneIn(20)) {
                // The end of input at every point of one transcript.
                for (std::size_t cut = 0; cut <= t.input.size() && fed < inputs; ++cut) {
                    feed(t.input.substr(0, cut), index, false);
                    ++prefixes;
                }
                break;
            }
            [[fallthrough]];
        default:
            feed(Mutate(g, t.input), index, trickle);
            ++mutated;
            break;
        }
    }

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("dialogue fuzz: %llu inputs fed in %.1f s: %llu transcripts with known answers, %llu mutated, "
                "%llu random, %llu prefixes of a transcript; %llu also fed a byte at a time; "
                "%llu ended with a selection; longest input %zu bytes\n",
                static_cast<unsigned long long>(fed), seconds, static_cast<unsigned long long>(known),
                static_cast<unsigned long long>(mutated), static_cast<unsigned long long>(random),
                static_cast<unsigned long long>(prefixes), static_cast<unsigned long long>(trickled),
                static_cast<unsigned long long>(selections), longest);
    EXPECT_GE(fed, inputs);
}

} // namespace
