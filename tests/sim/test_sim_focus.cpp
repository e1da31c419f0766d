// The window's focus on a desktop (SDL's active events, sent by
// velkaris-sim --unfocus): a game pauses, everything else waits, and
// nothing resumes by itself.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

std::map<std::string, std::string> RunFor(const std::string& args) {
    RunTree run;
    EXPECT_EQ(RunSim(run.path(), args + " --state " + run.file("state.txt")), 0);
    return ReadState(run.file("state.txt"));
}

TEST(SimFocus, LosingTheFocusPausesAGameAndTheFocusBackResumesNothing) {
    struct Case {
        const char* args;
        const char* paused;
    };
    const Case cases[] = {
        {"--desktop --start classic --frames 60 --unfocus 20", "1"},
        {"--desktop --start classic --frames 60 --unfocus 20:40", "1"},
        // The console has no window to lose.
        {"--start classic --frames 60 --unfocus 20", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto state = RunFor(c.args);
        EXPECT_EQ(state["GameState"], "2");
        EXPECT_EQ(state["paused"], c.paused);
    }
}

// The menus, their attract countdown with them, wait while the focus is
// away: 30 frames without it count nothing.
TEST(SimFocus, TheMenusWaitWithoutTheFocus) {
    auto focused = RunFor("--desktop --frames 200");
    auto away = RunFor("--desktop --frames 200 --unfocus 150:180");
    ASSERT_EQ(focused["GameState"], "9");
    ASSERT_EQ(away["GameState"], "9");
    EXPECT_EQ(std::stoi(away["attractTimer"]) - std::stoi(focused["attractTimer"]), 30);
}

}  // namespace
