/*
 * Feeds command lines and key scripts directly to their parsers, without starting the simulator.
 * The tests are tables: a row holds the input, whether it must be accepted, and the values to
 * expect. Parsed values are compared only for accepted rows, so those columns are mere filler in
 * refused ones. Options and step lists are created afresh for every row, so nothing carries over
 * from the row before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_options.h"

namespace {

// The first word stands for the program name, as in a real argv. The pointers lead into the
// strings of words and no null pointer ends the array, so the parser has to go by the count. The
// error text is dropped; callers see only acceptance or refusal.
bool parse(const std::vector<std::string>& words, SimOptions* out) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    std::string error;
    return ParseSimArgs((int)argv.size(), argv.data(), out, &error);
}

// The clock takes any 32-bit tick count, also where long has 32 bits.
TEST(SimOptions, ClockTakesTheWholeThirtyTwoBitRange) {
    // 2147483648 is one more than a signed 32-bit number can hold, and 4294967295 is the largest
    // unsigned one; the next value up must be refused, not wrapped to 0.
    const struct { const char* value; bool ok; uint32_t clock; } cases[] = {
        {"0", true, 0u},          {"1000", true, 1000u},     {"2147483648", true, 2147483648u},
        {"4294967295", true, 4294967295u}, {"4294967296", false, 0u}, {"-1", false, 0u},
        {"12x", false, 0u},       {"", false, 0u},
    };
    for (const auto& c : cases) {
        SimOptions opt;
        EXPECT_EQ(parse({"velkaris-sim", "run", "--dir", "d", "--clock", c.value}, &opt), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(opt.clock, c.clock) << c.value;
        }
    }
}

// Damaged key scripts: an empty or comment-only one holds nothing; a bad
// frame number is refused with its line; NUL bytes, huge numbers and long
// lines never crash the reader.
TEST(SimKeyScript, BadScriptsAreRefusedOrReadWithoutHarm) {
    // The text is a std::string because one row contains a NUL: its explicit length of 6 keeps the
    // "b" and the newline behind it. Steps count lines that have a frame number, even one without
    // keys such as "8", and frames need not ascend.
    const struct { std::string text; bool ok; size_t steps; const char* error; } cases[] = {
        {"", true, 0, ""},
        {"# nothing\n\n   \n", true, 0, ""},
        {"10 x\n5 left # later line, earlier frame\n", true, 2, ""},
        {"x 10\n", false, 0, "line 1: bad frame number 'x'"},
        {"1 z\n-3 x\n", false, 0, "line 2: bad frame number '-3'"},
        {"99999999999999999999999 x\n", false, 0, "line 1: bad frame number '99999999999999999999999'"},
        {std::string("4 a\0b\n", 6), true, 1, ""},
        {"7 " + std::string(100000, 'k') + "\n", true, 1, ""},
        {"8", true, 1, ""},
    };
    for (const auto& c : cases) {
        std::vector<KeyStep> steps;
        std::string error;
        // Cutting the text to 40 characters keeps the row with 100,000 letters out of the failure
        // message.
        EXPECT_EQ(ParseKeyScript(c.text, &steps, &error), c.ok) << c.text.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(steps.size(), c.steps) << c.text.substr(0, 40);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// verify takes its replay files first, then its options; --max-frames is
// verify's alone and a positive count.
TEST(SimOptions, VerifyTakesReplaysThenItsOptions) {
    // A max_frames of -1 is what the options hold when the flag was not given. Replays keep their
    // order and their duplicates, as in "a", "b", "a".
    const struct {
        std::vector<std::string> words;
        bool ok;
        std::vector<std::string> replays;
        long max_frames;
    } cases[] = {
        {{"verify", "a", "--dir", "d"}, true, {"a"}, -1},
        {{"verify", "a", "b", "a", "--dir", "d", "--max-frames", "500"}, true, {"a", "b", "a"}, 500},
        {{"verify", "a", "--dir", "d", "b"}, false, {}, 0},
        {{"verify", "--dir", "d", "a"}, false, {}, 0},
        {{"verify", "a", "--dir", "d", "--max-frames", "0"}, false, {}, 0},
        {{"verify", "a", "--dir", "d", "--max-frames", "-5"}, false, {}, 0},
        {{"verify", "a", "--dir", "d", "--max-frames"}, false, {}, 0},
        {{"run", "--dir", "d", "--max-frames", "5"}, false, {}, 0},
        {{"render", "a", "b", "--dir", "d", "--gif", "g"}, false, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"velkaris-sim"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string all;
        for (const std::string& w : c.words) all += w + " ";
        SimOptions opt;
        EXPECT_EQ(parse(words, &opt), c.ok) << all;
        // Refused rows have an empty replays list, so reading its first element below would be out
        // of bounds.
        if (!c.ok) continue;
        EXPECT_EQ(opt.replays, c.replays) << all;
        EXPECT_EQ(opt.replay, c.replays[0]) << all;
        EXPECT_EQ(opt.maxFrames, c.max_frames) << all;
    }
}

}  // namespace
