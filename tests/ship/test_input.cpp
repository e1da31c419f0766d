/*
 * Holds scripted keys and controller buttons down, runs the input sampling over them and checks
 * the global action flags, volumes and music latch that result. Scripted state stays held until it
 * is cleared or set to false, so one setup can serve many samples. Some results depend on earlier
 * samples as well as the current one, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include <SDL.h>

#include "core/platform.h"
#include "core/state.h"
#include "ship/input.h"

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        Host_UseScriptedInput();
        Settings_Defaults(&GlobalState);
        // The latch is a global that outlives a test, so a press left over from an earlier one
        // would otherwise count as already handled.
        musicSkipLatch = 0;
    }
    void TearDown() override { Host_ClearScriptedInput(); }
};

TEST_F(Controls, EveryKeyAndButtonRaisesItsAction) {
    // A key or button of -1 means that the row does not use that device.
    struct Case { int key; int button; int* flag; };
    const Case cases[] = {
        {SDLK_x, -1, &actionFire},      {SDLK_LCTRL, -1, &actionFire},  {SDLK_TAB, -1, &actionFire},
        {-1, 15, &actionFire},          {-1, 13, &actionFire},          {-1, 10, &actionFire},
        {SDLK_UP, -1, &actionUp},       {-1, 0, &actionUp},             {SDLK_DOWN, -1, &actionDown},
        {-1, 4, &actionDown},           {SDLK_LEFT, -1, &actionLeft},   {-1, 1, &actionLeft},
        {-1, 2, &actionLeft},           {-1, 3, &actionLeft},           {SDLK_RIGHT, -1, &actionRight},
        {-1, 5, &actionRight},          {-1, 6, &actionRight},          {-1, 7, &actionRight},
        {SDLK_RETURN, -1, &actionBack}, {SDLK_ESCAPE, -1, &actionBack}, {-1, 9, &actionBack},
        {SDLK_z, -1, &actionFine},      {SDLK_LSHIFT, -1, &actionFine}, {SDLK_BACKSPACE, -1, &actionFine},
        {-1, 11, &actionFine},          {-1, 12, &actionFine},          {SDLK_c, -1, &actionSpecial},
        {SDLK_SPACE, -1, &actionSpecial}, {-1, 14, &actionSpecial},
    };
    // Each row checks all eight flags, so an input that raises a second action fails as surely as
    // one that raises none.
    int* all[] = {&actionFire, &actionUp, &actionDown, &actionLeft, &actionRight, &actionBack, &actionFine, &actionSpecial};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " button " << c.button);
        // Without this the inputs of earlier rows would still be held and their flags would show
        // up here.
        Host_ClearScriptedInput();
        if (c.key >= 0) Host_SetScriptedKey(c.key, true);
        if (c.button >= 0) Host_SetScriptedButton(c.button, true);
        SampleActions(false);
        for (int* flag : all) EXPECT_EQ(*flag, flag == c.flag ? 1 : 0);
    }
}

TEST_F(Controls, LeftAltConfirmsOnlyInThePauseMenuAndOnlyWhenLetGoAlone) {
    // One call is one frame with exactly these keys down. A key listed in one call and missing
    // from the next has been let go.
    auto sample = [](std::initializer_list<int> keys, bool pause_menu) {
        Host_ClearScriptedInput();
        for (int k : keys) Host_SetScriptedKey(k, true);
        SampleActions(pause_menu);
    };
    sample({}, false);
    sample({SDLK_LALT}, false);
    EXPECT_EQ(actionFire, 0) << "not fire in play";
    // Lets go of Alt while still in play, so that the next sample is a new press inside the pause
    // menu.
    sample({}, false);

    // In the pause menu a tap confirms, on its release and once.
    sample({SDLK_LALT}, true);
    EXPECT_EQ(actionFire, 0);
    sample({}, true);
    EXPECT_EQ(actionFire, 1);
    // A second frame with nothing held shows that the confirm lasts for a single sample.
    sample({}, true);
    EXPECT_EQ(actionFire, 0);

    // Alt+Enter toggles fullscreen: neither of its keys reaches the game,
    // in the pause menu or in play, however the two are let go.
    for (bool pause_menu : {true, false}) {
        for (bool alt_last : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "pause menu " << pause_menu << ", alt let go last " << alt_last);
            // The flags are gathered over all four frames, because an action raised in just one of
            // them would be gone by the last.
            int fire = 0, back = 0;
            auto note = [&] {
                fire |= actionFire;
                back |= actionBack;
            };
            sample({SDLK_LALT}, pause_menu), note();
            sample({SDLK_LALT, SDLK_RETURN}, pause_menu), note();
            // One key stays down for a frame after the other. When that key is Return, it must not
            // start to count as back once Alt is up.
            sample({alt_last ? SDLK_LALT : SDLK_RETURN}, pause_menu), note();
            sample({}, pause_menu), note();
            EXPECT_EQ(fire, 0);
            EXPECT_EQ(back, 0);
        }
    }
    // F11 is the desktop's too, and Return alone is still back.
    Host_ClearScriptedInput();
    Host_SetScriptedKey(SDLK_F11, true);
    EXPECT_EQ(Host_KeyState()[SDLK_F11], 0);
    sample({SDLK_RETURN}, false);
    EXPECT_EQ(actionBack, 1);
}

TEST_F(Controls, VolumeButtonsStepBothVolumesEveryFrameWithinRange) {
    GlobalState.sfxVolume = 126;
    GlobalState.musicVolume = 3;
    Host_SetScriptedButton(16, true);
    // Five steps up: 126 stops at 128 after two of them, while 3 reaches 8.
    for (int i = 0; i < 5; ++i) HostSampleInput();
    EXPECT_EQ(GlobalState.sfxVolume, 128);
    EXPECT_EQ(GlobalState.musicVolume, 8);
    Host_ClearScriptedInput();
    Host_SetScriptedButton(17, true);
    // Ten steps down: 128 reaches 118, while 8 stops at 0 after eight.
    for (int i = 0; i < 10; ++i) HostSampleInput();
    EXPECT_EQ(GlobalState.sfxVolume, 118);
    EXPECT_EQ(GlobalState.musicVolume, 0);
}

TEST_F(Controls, BothVolumeButtonsSkipMusicOncePerPress) {
    GlobalState.sfxVolume = 128;
    GlobalState.musicVolume = 50;
    Host_SetScriptedButton(16, true);
    Host_SetScriptedButton(17, true);
    HostSampleInput();
    EXPECT_EQ(musicSkipLatch, 1);
    // Up then down in the same frame: 128 drops to 127, 50 stays.
    EXPECT_EQ(GlobalState.sfxVolume, 127);
    EXPECT_EQ(GlobalState.musicVolume, 50);
    // Holding both buttons for 40 frames in all leaves the latch at 1.
    for (int i = 0; i < 39; ++i) HostSampleInput();
    EXPECT_EQ(musicSkipLatch, 1);
    // Letting go of one of the two buttons is enough to clear the latch.
    Host_SetScriptedButton(17, false);
    HostSampleInput();
    EXPECT_EQ(musicSkipLatch, 0);
}

}  // namespace
