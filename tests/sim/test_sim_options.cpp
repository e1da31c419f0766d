#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_options.h"

namespace {

bool parse(const std::vector<std::string>& words, SimOptions* out) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    std::string error;
    return ParseSimArgs((int)argv.size(), argv.data(), out, &error);
}

// The clock takes any 32-bit tick count, also where long has 32 bits.
TEST(SimOptions, ClockTakesTheWholeThirtyTwoBitRange) {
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

}  // namespace
