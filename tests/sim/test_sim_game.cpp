#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

// A Classic game flown by script: thrust with a course of small turns, until
// the ship meets the rock, the explosion dies away and the game-over screen
// stays up while fire is held.  The Classic Easy table is full of better
// games, so this one does not enter it.  The clock at the game start seeds
// its landscape (the replay's seed); at 2000 this flight climbs 175 lines.
const char* const kClassicFlight =
    "2 x right\n4 x\n60 x right\n62 x\n86 x left\n89 x\n128 x right\n129 x\n152 x left\n154 x\n"
    "211 x left\n213 x\n234 x right\n237 x\n291 x left\n293 x\n348 x right\n350 x\n392 x left\n394 x\n"
    "427 x right\n430 x\n469 x right\n470 x\n523 x right\n526 x\n560 x right\n562 x\n603 x left\n605 x\n";

std::map<std::string, std::string> play(RunTree& run, const std::string& name) {
    run.write("flight.txt", kClassicFlight);
    run.FillHighScores("cle", 100000);
    std::string state = run.file(name);
    EXPECT_EQ(RunSim(run.path(), "--clock 2000 --start classic --frames 1500 --keys " + run.file("flight.txt") + " --state " + state), 0);
    return ReadState(state);
}

TEST(SimGame, AScriptedClassicGameEndsOnTheGameOverScreen) {
    RunTree run;
    auto state = play(run, "state.txt");
    EXPECT_EQ(state["GameState"], "3");
    EXPECT_EQ(state["gameMode"], "1");
    EXPECT_EQ(state["lives"], "0");
    EXPECT_EQ(state["level"], "1");
    EXPECT_EQ(state["linesClimbed"], "175");
    // Every line climbed on level 1 scores 1, with no level bonus yet.
    EXPECT_EQ(state["score"], "175");
    EXPECT_EQ(state["nGrain"], "0");  // the explosion has died away
    EXPECT_EQ(state["Console_data"], "1");
    EXPECT_EQ(state["specialCharges"], "0");
}

TEST(SimGame, TheSameRunComputesTheSameGame) {
    // Replays rely on every frame computing the same results.
    RunTree first, second;
    auto a = play(first, "a.txt");
    auto b = play(second, "b.txt");
    EXPECT_EQ(a, b);
    std::string maps_a = first.file("m.bin"), maps_b = second.file("m.bin");
    ASSERT_EQ(RunSim(first.path(), "--start arcade --frames 400 --keys " + first.file("flight.txt") + " --maps 400:" + maps_a), 0);
    ASSERT_EQ(RunSim(second.path(), "--start arcade --frames 400 --keys " + second.file("flight.txt") + " --maps 400:" + maps_b), 0);
    EXPECT_EQ(first.read("m.bin").size(), 153600u);
    EXPECT_EQ(first.read("m.bin"), second.read("m.bin"));
}

}  // namespace
