#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

// A Classic game flown by script: thrust with a course of small turns, until
// the ship meets the rock and the explosion dies away.  It is the first game
// of a fresh run tree, so it enters the empty Classic Easy table at rank 1.
const char* const kClassicFlight =
    "1 x right\n3 x\n59 x right\n61 x\n85 x left\n88 x\n127 x right\n128 x\n151 x left\n153 x\n"
    "210 x left\n212 x\n233 x right\n236 x\n290 x left\n292 x\n347 x right\n349 x\n391 x left\n393 x\n"
    "426 x right\n429 x\n468 x right\n469 x\n522 x right\n525 x\n559 x right\n561 x\n602 x left\n604 x\n";

bool file_exists_in(const RunTree& run, const std::string& name) {
    return !run.read(name).empty();
}

std::map<std::string, std::string> play(RunTree& run, const std::string& name) {
    run.write("flight.txt", kClassicFlight);
    std::string state = run.file(name);
    EXPECT_EQ(RunSim(run.path(), "--start classic --frames 1500 --keys " + run.file("flight.txt") + " --state " + state), 0);
    return ReadState(state);
}

TEST(SimGame, AScriptedClassicGameEndsInTheHighScoreTable) {
    RunTree run;
    auto state = play(run, "state.txt");
    EXPECT_EQ(state["GameState"], "16");
    EXPECT_EQ(state["CurrentMenuSelection"], "0");
    EXPECT_TRUE(file_exists_in(run, "HiScore/cle01"));
    EXPECT_EQ(state["gameMode"], "1");
    EXPECT_EQ(state["lives"], "0");
    EXPECT_EQ(state["level"], "1");
    EXPECT_EQ(state["linesClimbed"], "24");
    // Every line climbed on level 1 scores 1, with no level bonus yet.
    EXPECT_EQ(state["score"], "24");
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
