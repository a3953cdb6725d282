// The console's dialogue answered with any bytes. Every run ends; it writes
// nothing but its own lines (the menu, each followed by the complaint about a
// wrong selection or not, then the port question, asked again after each
// answer that is not a number); it returns a selection only from 1 to 4,
// after asking for the port, with a port whose digits were typed in; and the
// same bytes, handed over one at a time as a slow pipe would, read the same.
//
// The dialogue's texts are taken from the dialogue itself (its answers to
// empty input, to "0" and to "1"), so that this target checks the order of
// the lines and leaves their wording to the dialogue's own tests.

#include "fuzz_check.h"

#include "support/dialogue_run.h"
#include "test_console/console_dialogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace {

using dialogue_run::Outcome;

Outcome Run(const std::string& input, bool trickle, std::size_t outputLimit) {
    return dialogue_run::RunDialogueOn(input, trickle, outputLimit);
}

struct Texts {
    std::string menu;
    std::string invalid;
    std::string portPrompt;
};

const Texts& DialogueTexts() {
    static const Texts texts = [] {
        const std::size_t enough = 1 << 16;
        Texts t;
        t.menu = Run("", false, enough).output;
        std::string afterZero = Run("0\n", false, enough).output;
        t.invalid = afterZero.substr(t.menu.size(), afterZero.size() - 2 * t.menu.size());
        t.portPrompt = Run("1\n", false, enough).output.substr(t.menu.size());
        if (t.menu.empty() || t.invalid.empty() || t.portPrompt.empty()) {
            std::abort();
        }
        return t;
    }();
    return texts;
}

bool StartsAt(const std::string& text, std::size_t at, const std::string& part) {
    return text.compare(at, part.size(), part) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Texts& texts = DialogueTexts();
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    // Each answer read takes at least one byte or ends the input, and no
    // answer makes the dialogue write more than a menu and a complaint.
    const std::size_t limit = (size + 2) * (texts.menu.size() + texts.invalid.size() + texts.portPrompt.size());

    Outcome outcome = Run(input, false, limit);
    FUZZ_REQUIRE(outcome.ended, "the dialogue reads as it asks, and ends");

    // (menu complaint)* menu prompt*, and nothing else.
    const std::string& output = outcome.output;
    std::size_t at = 0;
    for (;;) {
        FUZZ_REQUIRE(StartsAt(output, at, texts.menu), "each question about the role is the menu");
        at += texts.menu.size();
        if (!StartsAt(output, at, texts.invalid)) {
            break;
        }
        at += texts.invalid.size();
    }
    std::size_t prompts = 0;
    while (StartsAt(output, at, texts.portPrompt)) {
        at += texts.portPrompt.size();
        ++prompts;
    }
    FUZZ_REQUIRE(at == output.size(), "the dialogue writes nothing but its own lines");

    if (outcome.result) {
        FUZZ_REQUIRE(prompts >= 1, "a port is returned only after it was asked for");
        FUZZ_REQUIRE(outcome.result->selection >= 1 && outcome.result->selection <= 4,
                     "the selection is a role of the menu");
        long long port = outcome.result->port;
        std::string digits = std::to_string(port < 0 ? -port : port);
        FUZZ_REQUIRE(input.find(digits) != std::string::npos, "the port's digits were typed in");
        FUZZ_REQUIRE(input.find(std::to_string(outcome.result->selection)) != std::string::npos,
                     "the selection was typed in");
    }

    Outcome slow = Run(input, true, limit);
    FUZZ_REQUIRE(slow.ended && slow.output == outcome.output, "a byte at a time, the dialogue writes the same");
    FUZZ_REQUIRE(slow.result.has_value() == outcome.result.has_value(), "a byte at a time, the same answer");
    if (slow.result) {
        FUZZ_REQUIRE(slow.result->selection == outcome.result->selection && slow.result->port == outcome.result->port,
                     "a byte at a time, the same selection and port");
    }
    return 0;
}
