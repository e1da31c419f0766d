#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <string>

#include "core/state.h"
#include "support.h"

using namespace testing_support;

namespace {

// A BMP converted to RGB565, the screen's format, pixel by pixel.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint16_t> pixels;
    uint16_t at(int x, int y) const { return pixels[(size_t)y * w + x]; }
};

Picture load565(const std::string& path) {
    Picture p;
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) return p;
    SDL_Surface* fmt = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* conv = SDL_ConvertSurface(loaded, fmt->format, SDL_SWSURFACE);
    p.w = conv->w;
    p.h = conv->h;
    SDL_LockSurface(conv);
    for (int y = 0; y < conv->h; ++y) {
        const uint16_t* row = (const uint16_t*)((const uint8_t*)conv->pixels + y * conv->pitch);
        p.pixels.insert(p.pixels.end(), row, row + conv->w);
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    SDL_FreeSurface(fmt);
    SDL_FreeSurface(loaded);
    return p;
}

// True when the screenshot shows the 160 × 120 picture doubled.
::testing::AssertionResult shows_doubled(const Picture& screen, const Picture& picture) {
    if (screen.w != 320 || screen.h != 240) return ::testing::AssertionFailure() << "screenshot is not 320 x 240";
    if (picture.w != 160 || picture.h != 120) return ::testing::AssertionFailure() << "picture is not 160 x 120";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (screen.at(x, y) != picture.at(x / 2, y / 2))
                return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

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

    EXPECT_TRUE(shows_doubled(load565(run.file("title.bmp")), load565(run.file("Images/Title.bmp"))));
    EXPECT_TRUE(shows_doubled(load565(run.file("menu.bmp")), load565(run.file("Images/back0.bmp"))));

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
                         "--clock", "--keys no-such-file", "--start golf"};
    for (const char* args : bad) {
        std::string log;
        EXPECT_EQ(RunSim(run.path(), args, &log), 2) << args;
        EXPECT_NE(log.find("usage: velkaris-sim run"), std::string::npos) << args;
    }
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
        {"1 right\n3\n", "832", false},   // two frames of turning, then nothing
        {"2 left z\n", "752", false},      // one fine turn on the last frame
        {"1 joy2 joy13\n", "704", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run.write("keys.txt", c.script);
        ASSERT_EQ(RunSim(run.path(), "--start classic --frames 2 --keys " + run.file("keys.txt") + " --state " +
                                         run.file("state.txt")),
                  0);
        auto state = ReadState(run.file("state.txt"));
        EXPECT_EQ(state["heading"], c.heading);
        EXPECT_EQ(state["Console_data"] == "1" || state["Console_data"] == "81" || state["Console_data"] == "97",
                  c.thrusting);
    }
}

}  // namespace
