// The desktop's keys and tables, run through velkaris-sim --desktop beside
// the console's, which keep their old meaning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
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

// On a desktop Up thrusts too (play reads the up action for nothing else),
// and a new player's first game shows the key hint; the console's does
// neither.
TEST(SimDesktopKeys, UpThrustsAndANewPlayersFirstGameShowsTheKeys) {
    struct Case {
        bool desktop;
        bool hasReplay;
        bool climbs;
        int hintLeft;
    };
    const Case cases[] = {
        {true, false, true, 200 - 40},
        {true, true, true, 0},
        {false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop ? "desktop" : "console") + (c.hasReplay ? ", with a replay" : ""));
        RunTree still_run, up_run;
        if (c.hasReplay) up_run.write("replay3", "an older game");
        auto still = RunWith(c.desktop, "--start classic --frames 40", "", still_run);
        auto up = RunWith(c.desktop, "--start classic --frames 40", "10 up\n", up_run);
        EXPECT_EQ(std::stoi(up["y"]) < std::stoi(still["y"]), c.climbs) << up["y"] << " " << still["y"];
        EXPECT_EQ(std::stoi(up["keyHintFrames"]), c.hintLeft);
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

namespace {

// Options, "Change Name:" (opened with Return), then each of `presses` held
// for one frame, three frames apart.
std::string NameKeys(const std::vector<std::string>& presses) {
    std::string keys = "130 down\n131\n133 x\n134\n136 down\n137\n139 down\n140\n142 down\n143\n145 down\n146\n"
                       "148 return\n149\n";
    long f = 152;
    for (const std::string& p : presses) {
        keys += std::to_string(f) + " " + p + "\n" + std::to_string(f + 1) + "\n";
        f += 3;
    }
    return keys;
}

TEST(SimDesktopKeys, ANameIsTypedOnTheKeyboard) {
    struct Case {
        bool desktop;
        std::vector<std::string> presses;
        const char* name;
        const char* gameState;
    };
    const Case cases[] = {
        {true, {"a", "c", "e", "return"}, "ACE", "11"},
        // Keys of the actions type their letters; hyphen and space go in.
        {true, {"x", "z", "c", "-", "space", "b"}, "XZC- B", "15"},
        {true, {"a", "b", "backspace", "d"}, "AD", "15"},
        {true, {"q", "w", "e", "r", "t", "y", "u", "i", "o"}, "QWERTYUI", "15"},
        {true, {"a", "escape"}, "A", "9"},
        {true, {"enter"}, "PILOT", "11"},
        // The arrows and the grid still work beside typing: right, then the
        // pad's A button presses 'B'.
        {true, {"right", "joy0"}, "B", "15"},
        // The console's keyboard has no typing: letters do nothing.
        {false, {"a", "b"}, "PILOT", "15"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& p : c.presses) what += p + " ";
        SCOPED_TRACE(std::string(c.desktop ? "desktop: " : "console: ") + what);
        RunTree run;
        GlobalStateRecord g;
        Settings_Defaults(&g);
        std::strcpy(g.playerName, "PILOT");
        run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
        auto state = RunWith(c.desktop, "--frames 190", NameKeys(c.presses), run);
        EXPECT_EQ(state["playerName"], c.name);
        EXPECT_EQ(state["GameState"], c.gameState);
    }
}

}  // namespace
