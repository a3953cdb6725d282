#pragma once

// The menu dialogue run on bytes held in memory, for the tests that feed it
// generated or mutated answers: a bounded output, so that a dialogue that
// kept asking without reading ends the run instead of writing for ever, and
// an input that hands out one byte per refill, as a slow pipe or a terminal
// might.

#include "test_console/console_dialogue.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace dialogue_run {

struct OutputLimitReached : std::runtime_error {
    OutputLimitReached() : std::runtime_error("output limit reached") {}
};

// Keeps what is written; past `limit` bytes, writing throws.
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

// Hands out `bytes` one per refill.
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
    bool ended = true; // false: the output limit was reached first
};

// One dialogue on `input`, whole or a byte at a time, writing at most
// `outputLimit` bytes.
inline Outcome RunDialogueOn(const std::string& input, bool trickle, std::size_t outputLimit) {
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

} // namespace dialogue_run
