#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

// From the main menu by keys: a Classic game flown into the right wall, which
// enters the empty Classic Easy table; then its entry is chosen on the high
// score screen, played back, and left with the back control.
const char* const kKeys =
    "130 x\n131\n"            // main menu: Start Game
    "133 x\n134\n"            // start-game menu: Classic
    "136 right\n144 x\n394\n" // nose to the right, thrust into the wall
    "600 x\n601\n"            // high score screen: the new entry
    "750 return\n751\n";      // leave the playback

std::map<std::string, std::string> run_until(long frames, RunTree& run) {
    run.write("keys.txt", kKeys);
    EXPECT_EQ(RunSim(run.path(), "--frames " + std::to_string(frames) + " --keys " + run.file("keys.txt") +
                                     " --state " + run.file("state.txt")),
              0);
    return ReadState(run.file("state.txt"));
}

TEST(SimHighScores, AGameEntersItsTableAndItsEntryPlaysBackFromTheHighScoreScreen) {
    {
        RunTree run;
        auto state = run_until(599, run);
        EXPECT_EQ(state["GameState"], "16");
        EXPECT_EQ(state["HighScoreScreenNum"], "0");
        EXPECT_EQ(state["CurrentMenuSelection"], "0");  // the new entry is highlighted
        EXPECT_EQ(run.read("HiScore/cle01"), run.read("replay0"));
    }
    {
        RunTree run;
        auto state = run_until(700, run);
        EXPECT_EQ(state["GameState"], "2");
        EXPECT_EQ(state["playMode"], "2");
        EXPECT_EQ(state["gameMode"], "1");
    }
    {
        RunTree run;
        auto state = run_until(760, run);
        EXPECT_EQ(state["GameState"], "9");
        EXPECT_EQ(state["playMode"], "1");
        EXPECT_EQ(state["CurrentMenuSelection"], "0");
    }
}

}  // namespace
