#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/state.h"
#include "sim_pictures.h"
#include "support.h"

using namespace testing_support;

namespace {

TEST(SimStartup, TitleForOneHundredTwentyFiveFramesThenTheMenu) {
    RunTree run;
    ASSERT_EQ(RunSim(run.path(), "--frames 126 --shot 125:" + run.file("title.bmp") + " --shot 126:" +
                                     run.file("menu.bmp") + " --state " + run.file("state.txt")), 0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["frames"], "126");
    EXPECT_EQ(state["GameState"], "9");
    EXPECT_EQ(state["CurrentGameMenu"], "9");
    EXPECT_EQ(state["backgroundNumber"], "1");
    EXPECT_EQ(state["playMode"], "1");
    EXPECT_NE(state["NumBackLevels"], "0");

    EXPECT_TRUE(ShowsDoubled(LoadPicture565(run.file("title.bmp")), LoadPicture565(run.file("Images/Title.bmp"))));
    // The menu's texts and star stand right of x = 64; left of it the menu
    // background shows, doubled.
    Picture menu = LoadPicture565(run.file("menu.bmp"));
    Picture back = LoadPicture565(run.file("Images/back0.bmp"));
    ASSERT_EQ(menu.w, 320);
    ASSERT_EQ(back.w, 160);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(menu.at(x, y), back.at(x / 2, y / 2)) << x << "," << y;

    // Shutdown wrote the defaults, with live play forced on.
    GlobalStateRecord expected;
    Settings_Defaults(&expected);
    expected.playMode = 1;
    std::string cfg = run.read("Velkaris.cfg");
    ASSERT_EQ(cfg.size(), 132u);
    EXPECT_EQ(std::memcmp(cfg.data(), &expected, 132), 0);
}

TEST(SimStartup, SavedPlaybackModeStartsAsLivePlay) {
    RunTree run;
    GlobalStateRecord saved;
    Settings_Defaults(&saved);
    saved.playMode = 2;
    saved.sfxVolume = 100;
    run.write("Velkaris.cfg", std::string(reinterpret_cast<const char*>(&saved), sizeof saved));
    ASSERT_EQ(RunSim(run.path(), "--frames 3 --state " + run.file("state.txt")), 0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["playMode"], "1");
    EXPECT_EQ(state["sfxVolume"], "100");
    EXPECT_EQ(state["GameState"], "1");
}

TEST(SimStartup, BadArgumentsExitWithStatusTwo) {
    RunTree run;
    const char* bad[] = {"--frames x", "--frames -3", "--shot 5", "--shot 0:a.bmp", "--bogus 1",
                         "--clock", "--start golf"};
    for (const char* args : bad) {
        std::string log;
        EXPECT_EQ(RunSim(run.path(), args, &log), 2) << args;
        EXPECT_NE(log.find("usage: velkaris-sim run"), std::string::npos) << args;
    }
    // A key script that cannot be read is no misuse of the command line:
    // one line says why.
    std::string log;
    EXPECT_EQ(RunSim(run.path(), "--keys no-such-file", &log), 2);
    EXPECT_EQ(log.rfind("velkaris-sim: cannot read key script ", 0), 0u) << log;
    EXPECT_NE(log.find("/no-such-file: No such file or directory\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    run.write("keys.txt", "1 x\n5 no_such_key\n");
    EXPECT_EQ(RunSim(run.path(), "--frames 2 --keys " + run.file("keys.txt")), 2);
    run.write("keys.txt", "one x\n");
    EXPECT_EQ(RunSim(run.path(), "--frames 2 --keys " + run.file("keys.txt")), 2);
}

TEST(SimStartup, KeyScriptsHoldSdlKeysAndJoystickButtons) {
    RunTree run;
    const struct { const char* script; const char* heading; bool thrusting; } cases[] = {
        {"# comment\n\n1 x  # trailing\n", "768", true},
        {"1 left_ctrl\n", "768", true},
        {"1 joy15\n", "768", true},
        {"2 right\n4\n", "832", false},   // two frames of turning, then nothing
        {"3 left z\n", "752", false},      // one fine turn on the last frame
        {"1 joy2 joy13\n", "704", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run.write("keys.txt", c.script);
        // Frame 1 starts the game; frames 2 and 3 are played.
        ASSERT_EQ(RunSim(run.path(), "--start classic --frames 3 --keys " + run.file("keys.txt") + " --state " +
                                         run.file("state.txt")),
                  0);
        auto state = ReadState(run.file("state.txt"));
        EXPECT_EQ(state["heading"], c.heading);
        EXPECT_EQ(state["Console_data"] == "1" || state["Console_data"] == "81" || state["Console_data"] == "97",
                  c.thrusting);
    }
}

}  // namespace
