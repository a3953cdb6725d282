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

struct OutputLimitReached : std::runtime_error {
    OutputLimitReached() : std::runtime_error("output limit reached") {}
};

// A dialogue that kept asking without reading would write for ever: past a
// limit in proportion to the input, writing throws.
class BoundedOutput : public std::streambuf {
public:
    explicit BoundedOutput(std::size_t limit) : limit(limit) {}
    const std::string& Text() const { return text; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            throw OutputLimitReached();
        }
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::size_t limit;
    std::string text;
};

// Hands out the input one byte per refill.
class TrickleInput : public std::streambuf {
public:
    explicit TrickleInput(const std::string& bytes) : bytes(bytes) {}

protected:
    int_type underflow() override {
        if (next >= bytes.size()) {
            return traits_type::eof();
        }
        current = bytes[next++];
        setg(&current, &current, &current + 1);
        return traits_type::to_int_type(current);
    }

private:
    const std::string& bytes;
    std::size_t next = 0;
    char current = 0;
};

struct Outcome {
    std::optional<TestSelection> result;
    std::string output;
    bool ended = true;
};

Outcome Run(const std::string& input, bool trickle, std::size_t outputLimit) {
    std::istringstream whole(input);
    TrickleInput slow(input);
    std::istream trickled(&slow);
    std::istream& in = trickle ? trickled : static_cast<std::istream&>(whole);
    BoundedOutput sink(outputLimit);
    std::ostream out(&sink);
    out.exceptions(std::ios::badbit);
    Outcome outcome;
    try {
        outcome.result = ConsoleDialogue(in, out).Ask();
    } catch (const OutputLimitReached&) {
        outcome.ended = false;
    }
    outcome.output = sink.Text();
    return outcome;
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
