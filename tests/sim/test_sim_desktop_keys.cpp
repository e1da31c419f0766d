// The desktop's keys and tables, run through velkaris-sim --desktop beside
// the console's, which keep their old meaning.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

std::map<std::string, std::string> RunWith(bool desktop, const std::string& args, const std::string& keys,
                                       RunTree& run) {
    run.write("keys.txt", keys);
    EXPECT_EQ(RunSim(run.path(), std::string(desktop ? "--desktop " : "") + args + " --keys " + run.file("keys.txt") +
                                     " --state " + run.file("state.txt")),
              0);
    return ReadState(run.file("state.txt"));
}

// In play: the keypad's Enter pauses as Return does on a desktop; Backspace
// is no fine-turning key there (a held right turns by the full 32 steps).
TEST(SimDesktopKeys, KeypadEnterPausesAndBackspaceDoesNotTurnFinely) {
    struct Case {
        bool desktop;
        const char* keys;
        const char* paused;
        int turnPerFrame;  // heading steps per frame of right held
    };
    const Case cases[] = {
        {true, "10 enter\n11\n", "1", 0},
        {false, "10 enter\n11\n", "0", 0},
        {true, "10 return\n11\n", "1", 0},
        {true, "10 right backspace\n14\n", "0", 32},
        {false, "10 right backspace\n14\n", "0", 16},
        {true, "10 right left_shift\n14\n", "0", 16},
    };
    // The heading after 20 frames without a key, on each platform.
    int still[2];
    for (bool desktop : {false, true}) {
        RunTree run;
        still[desktop] = std::stoi(RunWith(desktop, "--start classic --frames 20", "", run)["heading"]);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop ? "desktop " : "console ") + c.keys);
        RunTree pressed_run;
        auto pressed = RunWith(c.desktop, "--start classic --frames 20", c.keys, pressed_run);
        EXPECT_EQ(pressed["paused"], c.paused);
        const int turned = (std::stoi(pressed["heading"]) - still[c.desktop] + 1024) % 1024;
        EXPECT_EQ(turned, 4 * c.turnPerFrame);
    }
}

// A game of no points is no high score on a desktop: no name keyboard ("New
// High Score!") for a player without a name, no table entry, the game-over
// screen; its replay stays in its slot.  The console enters it, as it did.
TEST(SimDesktopKeys, AGameOfNoPointsEntersNoTableOnADesktop) {
    // Nose to the right and thrust into the wall: the crash scores nothing.
    const std::string keys = "130 x\n131\n133 x\n134\n136 right\n144 x\n394\n";
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "desktop" : "console");
        RunTree run;
        auto state = RunWith(desktop, "--frames 400", keys, run);
        EXPECT_EQ(state["score"], "0");
        EXPECT_EQ(state["GameState"], desktop ? "3" : "15");
        EXPECT_EQ(run.read("HiScore/cle01").empty(), desktop);
        EXPECT_FALSE(run.read("replay0").empty());
    }
}

}  // namespace
