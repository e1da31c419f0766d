// Results that hold: a player tapping thrust through the last crash, as
// players do, must see where the game placed, not skip it.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/state.h"

#include "support.h"

using namespace testing_support;

namespace {

void WriteName(const RunTree& run, const char* name) {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    std::strcpy(g.playerName, name);
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
}

// A Classic game flown straight up into the rock (the crash comes at about
// frame 239, the result at about 300), thrust tapped every 3 frames from
// frame 230 to `last_tap`.
std::string TapThroughTheCrash(long last_tap) {
    std::string keys = "130 x\n131\n133 x\n134\n136 x\n230\n";
    for (long f = 231; f <= last_tap; f += 3) keys += std::to_string(f) + " x\n" + std::to_string(f + 1) + "\n";
    return keys;
}

struct Case {
    const char* what;
    bool desktop;
    bool tableFull;          // the game scores too little to enter the table
    const char* gameState;   // where the run ends
    const char* playMode;
};

// The case's name, for the test's listing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SimResults : public ::testing::TestWithParam<Case> {};

TEST_P(SimResults, TapsThroughTheLastCrashDoNotSkipTheResult) {
    const Case& c = GetParam();
    RunTree run;
    WriteName(run, "ACE");
    if (c.tableFull) run.FillHighScores("cle", 100000);
    // Taps for a second after the result shows; the run ends 2.5 s after it.
    run.write("keys.txt", TapThroughTheCrash(340));
    ASSERT_EQ(RunSim(run.path(), std::string(c.desktop ? "--desktop " : "") + "--frames 400 --keys " +
                                     run.file("keys.txt") + " --state " + run.file("state.txt")),
              0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["GameState"], c.gameState) << c.what;
    EXPECT_EQ(state["playMode"], c.playMode) << c.what;
    if (c.desktop && !c.tableFull) {
        // The new entry is highlighted and marked.
        EXPECT_EQ(state["CurrentMenuSelection"], "0");
        EXPECT_EQ(state["HiNewEntryTable"], "0");
        EXPECT_EQ(state["HiNewEntryRow"], "0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Taps, SimResults,
    ::testing::Values(Case{"desktop: the table waits", true, false, "16", "1"},
                      Case{"desktop: the game-over screen waits", true, true, "3", "1"},
                      // The handheld acts on the first fresh press, as it always
                      // did: a tap lands on the new entry and plays it back.
                      Case{"handheld: the tap plays the entry back", false, false, "2", "2"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.desktop ? "Desktop" : "Handheld") + (info.param.tableFull ? "GameOver" : "Table");
    });

// Once the hold is over, a fresh press acts again: the table's entry plays
// back, and the playback returns to the table on the entry's row, whether
// it is left with Escape or watched to its end.
TEST(SimResults, AfterTheHoldAPressActsAndAWatchedEntryReturnsToTheTable) {
    auto run_to = [](const std::string& more_keys, long frames) {
        RunTree run;
        WriteName(run, "ACE");
        run.write("keys.txt", TapThroughTheCrash(340) + "420 x\n421\n" + more_keys);
        EXPECT_EQ(RunSim(run.path(), "--desktop --frames " + std::to_string(frames) + " --keys " +
                                         run.file("keys.txt") + " --state " + run.file("state.txt")),
                  0);
        return ReadState(run.file("state.txt"));
    };
    auto watching = run_to("", 480);
    EXPECT_EQ(watching["GameState"], "2");
    EXPECT_EQ(watching["playMode"], "2");
    for (const std::string& leave : {std::string("480 escape\n481\n"), std::string("700 x\n701\n")}) {
        auto back = run_to(leave, 720);
        EXPECT_EQ(back["GameState"], "16") << leave;
        EXPECT_EQ(back["playMode"], "1") << leave;
        EXPECT_EQ(back["HighScoreScreenNum"], "0") << leave;
        EXPECT_EQ(back["CurrentMenuSelection"], "0") << leave;
        EXPECT_EQ(back["HiNewEntryRow"], "0") << leave;
    }
}

}  // namespace
