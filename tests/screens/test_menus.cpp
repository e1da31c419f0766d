/*
 * Drives the menu screens one logic frame at a time and checks the globals they leave behind:
 * screen, row, latch, settings, particle count and attract countdown. A test opens a screen with
 * enter, chooses the controls that are down with hold, and then steps; the held set stays down
 * until the next hold. Much of it turns on inputLatch, which is set when a press is acted on and
 * makes later frames ignore that press until a frame sees the controls released. For that reason,
 * repeated presses are written as hold, step, empty hold, step.
 */
#include "screens/menus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "menu_fixture.h"
#include "screens/controls.h"

namespace {

using menus_test::MenuTest;

// One logic step of whichever screen is open, as the frame step runs it.
int step() {
    // The controls screen has its own step function, which gives no result to pass on. Returning 0
    // lets callers check it the same way as the other screens.
    if (GameState == STATE_CONTROLS) {
        HostControlsStep();
        return 0;
    }
    return HostMenuStep();
}

// The effect decides which latch, particle count, quit flags and countdown a table row expects.
// The screen and cursor row are spelled out separately in the table.
enum Effect {
    kNothing,  // no change of screen or row, latch clear
    kSwitch,   // another screen, row 0, latch set, no particles
    kMove,     // a cursor move: latch set, a ring of 60 spawners
    kWave,     // the main menu's back: latch set, a cone of 100 spawners
    kGame,     // a game started: latch left clear
    kExit,     // the frame loop ends
};

// The action is a pointer to the control's global flag, so a table row can name the control to
// press. Rows are filled by position, so the field order matters.
struct Nav {
    int state, row;
    int* action;
    int wantState, wantRow;
    Effect effect;
};

// Presses one control for one frame from a known screen and row. The first two numbers are the
// starting point and the next two the expected end, so {9, 0, up, 9, 7} is the cursor wrapping
// from the first main menu row to the last.
TEST_F(MenuTest, NavigationOfEveryScreen) {
    const Nav cases[] = {
        // Main menu.
        {9, 0, &actionFire, 10, 0, kSwitch},
        {9, 1, &actionFire, 11, 0, kSwitch},
        {9, 2, &actionFire, 12, 0, kSwitch},
        {9, 3, &actionFire, 16, 0, kSwitch},
        {9, 4, &actionFire, 9, 4, kNothing},  // slot 0 holds no replay
        {9, 5, &actionFire, 13, 0, kSwitch},
        {9, 6, &actionFire, 14, 0, kSwitch},
        {9, 7, &actionFire, 9, 0, kExit},
        {9, 0, &actionUp, 9, 7, kMove},
        {9, 7, &actionDown, 9, 0, kMove},
        {9, 3, &actionDown, 9, 4, kMove},
        {9, 3, &actionUp, 9, 2, kMove},
        {9, 2, &actionBack, 9, 2, kWave},
        {9, 1, &actionLeft, 9, 1, kNothing},
        // Start-game menu.
        {10, 0, &actionFire, STATE_PLAYING, 0, kGame},
        {10, 1, &actionFire, STATE_PLAYING, 1, kGame},
        {10, 2, &actionFire, STATE_PLAYING, 2, kGame},
        {10, 3, &actionFire, 9, 0, kSwitch},
        {10, 0, &actionUp, 10, 3, kMove},
        {10, 3, &actionDown, 10, 0, kMove},
        {10, 1, &actionBack, 10, 1, kNothing},
        {10, 1, &actionLeft, 10, 1, kNothing},
        // Options.
        {11, 5, &actionFire, 9, 0, kSwitch},
        {11, 4, &actionFire, 15, 0, kSwitch},
        {11, 0, &actionFire, 11, 0, kNothing},
        {11, 3, &actionFire, 11, 3, kNothing},
        {11, 0, &actionUp, 11, 5, kMove},
        {11, 5, &actionDown, 11, 0, kMove},
        {11, 2, &actionBack, 11, 2, kNothing},
        // Controls, credits, how to play.
        {12, 0, &actionFire, 9, 0, kSwitch},
        {12, 0, &actionBack, 9, 0, kSwitch},
        {12, 0, &actionDown, 12, 0, kNothing},
        {13, 0, &actionFire, 9, 0, kSwitch},
        {13, 0, &actionBack, 13, 0, kNothing},
        {13, 0, &actionDown, 13, 0, kNothing},
        {14, 0, &actionFire, 9, 0, kSwitch},
        {14, 0, &actionUp, 14, 0, kNothing},
        // High scores: row 5 is the empty line before "Back".
        {16, 6, &actionFire, 9, 0, kSwitch},
        {16, 1, &actionFire, 16, 1, kNothing},  // no archived replay
        {16, 4, &actionDown, 16, 6, kMove},
        {16, 6, &actionUp, 16, 4, kMove},
        {16, 0, &actionUp, 16, 6, kMove},
        {16, 6, &actionDown, 16, 0, kMove},
        {16, 2, &actionDown, 16, 3, kMove},
        {16, 3, &actionUp, 16, 2, kMove},
        {16, 2, &actionBack, 9, 0, kSwitch},
    };
    // Starting halfway keeps the three outcomes apart: 499 after a countdown, 1000 after a
    // restart, 500 if the screen leaves the timer alone.
    const int kTimer = 500;
    for (const Nav& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " row " << c.row << " action "
                                          << (c.action - &actionFire));
        // The particle count is compared exactly, so grains left by the previous table row would
        // spoil this one.
        Init_Reset_Particles();
        enter(c.state, c.row);
        // With the latch still set from the row before, the press would be ignored.
        inputLatch = 0;
        quit = paused = 0;
        attractTimer = kTimer;
        GlobalState.gameMode = 0;
        // Any nonzero value would do here: it makes the reset to 0 on opening the name-entry
        // screen visible.
        CurrentLetter = nameLength = 5;
        hold({c.action});

        // Leaving the program also returns 0; the exit shows in quit and paused instead.
        EXPECT_EQ(step(), 0);
        EXPECT_EQ(GameState, c.wantState);
        EXPECT_EQ(CurrentMenuSelection, c.wantRow);
        // Starting a game is checked through GameState alone, because play is not a menu.
        if (c.effect != kGame) {
            EXPECT_EQ(CurrentGameMenu, c.wantState);
        }
        EXPECT_EQ(inputLatch, c.effect == kSwitch || c.effect == kMove || c.effect == kWave ? 1 : 0);
        int particles = c.effect == kMove ? 60 : c.effect == kWave ? 100 : 0;
        EXPECT_EQ(nGrain, particles);
        EXPECT_EQ(quit, c.effect == kExit ? 1 : 0);
        EXPECT_EQ(paused, c.effect == kExit ? 1 : 0);
        // Modes count from 1 while rows count from 0, so row 2 starts mode 3.
        if (c.effect == kGame) {
            EXPECT_EQ(GlobalState.gameMode, c.row + 1);
        }
        if (c.wantState == STATE_HIGH_SCORES && c.state == STATE_MAIN_MENU) {
            EXPECT_EQ(HighScoreScreenNum, 0);
            EXPECT_STREQ(HiScoreTable[0].name, "EMPTY");
        }
        if (c.wantState == STATE_ENTER_NAME) {
            EXPECT_EQ(CurrentLetter, 0);
            EXPECT_EQ(nameLength, 0);
        }
        // Only the main and start-game menus count down, and their actions
        // start the count again.
        bool counts = c.state == 9 || c.state == 10;
        // On the main menu, down gives 1000 and an unused left gives 499. The exit row does not
        // restart the count either, so it also expects 499.
        bool restarts = counts && c.effect != kNothing && c.effect != kExit;
        EXPECT_EQ(attractTimer, restarts ? 1000 : counts ? kTimer - 1 : kTimer);
    }
}

TEST_F(MenuTest, PlaybacksLookForTheRightFiles) {
    enter(STATE_MAIN_MENU, 4);
    PlaybackSlot = 3;
    hold({&actionFire});
    EXPECT_EQ(step(), 0);
    EXPECT_STREQ(replay_filename, "replay3");
    EXPECT_EQ(attractTimer, 999);  // nothing played: the count goes on

    // Fire is still held from the first half. The file number is the row plus one, so row 1 asks
    // for 02.
    enter(STATE_HIGH_SCORES, 1);
    HighScoreScreenNum = 3;
    EXPECT_EQ(step(), 0);
    EXPECT_STREQ(replay_filename, "HiScore/arh02");
    EXPECT_EQ(GameState, STATE_HIGH_SCORES);
}

// The first of the five frames opens the start menu and sets the latch. The other four would start
// a game from row 0 if the latch did not carry over to the new screen.
TEST_F(MenuTest, AHeldPressActsOnceAndNotOnTheNextScreen) {
    enter(STATE_MAIN_MENU, 0);
    hold({&actionFire});
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(GameState, STATE_START_MENU);
    EXPECT_EQ(inputLatch, 1);
    hold({});
    step();
    EXPECT_EQ(inputLatch, 0);
    hold({&actionFire});
    step();
    EXPECT_EQ(GameState, STATE_PLAYING);
    EXPECT_EQ(GlobalState.gameMode, 1);

    // A held down moves the cursor once.
    enter(STATE_OPTIONS_MENU, 0);
    inputLatch = 0;
    hold({&actionDown});
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(CurrentMenuSelection, 1);
}

// Each case starts with the latch set and holds one control for a frame. A result of 1 means the
// screen still waits for that control: left keeps the latch on the main menu but not on the start
// menu.
TEST_F(MenuTest, EachScreenReleasesTheLatchOnlyWhenItsControlsAreLetGo) {
    struct Case {
        int state;
        int* held;
        int latchAfter;
    } cases[] = {
        {9, &actionLeft, 1},  {9, &actionBack, 1},  {9, &actionFine, 0},
        {10, &actionLeft, 0}, {10, &actionBack, 0}, {10, &actionUp, 1},
        {11, &actionRight, 1}, {11, &actionBack, 0},
        {12, &actionBack, 1}, {12, &actionLeft, 0},
        {13, &actionLeft, 0}, {13, &actionDown, 1}, {14, &actionBack, 0},
        {16, &actionBack, 1}, {16, &actionRight, 1}, {16, &actionSpecial, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " action " << (c.held - &actionFire));
        enter(c.state, 0);
        inputLatch = 1;
        hold({c.held});
        step();
        // Back would leave screens 12 and 16 with a clear latch, so staying put shows that the
        // latched press was ignored.
        EXPECT_EQ(GameState, c.state);
        EXPECT_EQ(inputLatch, c.latchAfter);
    }
}

TEST_F(MenuTest, AttractModeTriesARandomSlotAfter1000QuietFrames) {
    enter(STATE_MAIN_MENU, 2);
    // The thousandth frame only brings the count to 0; the draw happens on the frame after it.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(step(), 0);
    EXPECT_EQ(attractTimer, 0);
    // The generator state is kept so that the same draw can be repeated afterwards.
    const uint32_t before[3] = {randstate[0], randstate[1], randstate[2]};
    std::strcpy(replay_filename, "untouched");
    EXPECT_EQ(step(), 0);
    // One slot was drawn from range2; it has no replay, so nothing happens
    // and the wait starts again.
    uint32_t after[3] = {randstate[0], randstate[1], randstate[2]};
    // Rewinding the generator and drawing once must give the same slot and end in the same state.
    // A second draw inside the step, or one with another range, would show up here.
    std::memcpy(randstate, before, sizeof before);
    char expected[16];
    std::snprintf(expected, sizeof expected, "replay%d", range2(0, 9));
    EXPECT_EQ(after[0], randstate[0]);
    EXPECT_EQ(after[1], randstate[1]);
    EXPECT_EQ(after[2], randstate[2]);
    EXPECT_STREQ(replay_filename, expected);
    EXPECT_EQ(attractTimer, 1000);
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
    EXPECT_EQ(CurrentMenuSelection, 2);

    // Other screens leave the count where it is.
    enter(STATE_CREDITS, 0);
    // Zero is the value that sets off a draw on the main menu, so a screen that counted would show
    // it here.
    attractTimer = 0;
    step();
    EXPECT_EQ(attractTimer, 0);
}

TEST_F(MenuTest, ReplaySlotStaysWithin0To9AndOnlyOnItsRow) {
    enter(STATE_MAIN_MENU, 4);
    hold({&actionLeft});
    step();
    EXPECT_EQ(PlaybackSlot, 0);
    EXPECT_EQ(inputLatch, 0);  // nothing changed, so the press is not taken
    // Nine presses reach slot 9 from 0, and the last three push against the limit. The empty frame
    // between them lets each press count.
    for (int i = 0; i < 12; ++i) {
        hold({&actionRight});
        step();
        hold({});
        step();
    }
    EXPECT_EQ(PlaybackSlot, 9);
    // Two frames of one press move the slot by one, from 9 to 8.
    hold({&actionLeft});
    step();
    step();
    EXPECT_EQ(PlaybackSlot, 8);
    enter(STATE_MAIN_MENU, 3);
    inputLatch = 0;
    hold({&actionRight});
    step();
    EXPECT_EQ(PlaybackSlot, 8);
}

TEST_F(MenuTest, HeldVolumesRunThroughTheirRangeOneStepPerFrame) {
    enter(STATE_OPTIONS_MENU, 1);
    GlobalState.sfxVolume = 120;
    hold({&actionRight});
    // Eight frames take 120 to 128, and the ninth must not go past it.
    for (int i = 0; i < 8; ++i) step();
    EXPECT_EQ(GlobalState.sfxVolume, 128);
    step();
    EXPECT_EQ(GlobalState.sfxVolume, 128);

    // Right is still held, with no release in between. 127 frames give 127 and one more gives 128,
    // so no value is skipped near the top.
    GlobalState.sfxVolume = 0;
    for (int i = 0; i < 127; ++i) step();
    EXPECT_EQ(GlobalState.sfxVolume, 127);
    step();
    EXPECT_EQ(GlobalState.sfxVolume, 128);

    enter(STATE_OPTIONS_MENU, 2);
    GlobalState.musicVolume = 128;
    hold({&actionLeft});
    for (int i = 0; i < 128; ++i) step();
    EXPECT_EQ(GlobalState.musicVolume, 0);
    step();
    EXPECT_EQ(GlobalState.musicVolume, 0);
    // The music row must leave the effects volume where the first half put it.
    EXPECT_EQ(GlobalState.sfxVolume, 128);
    EXPECT_EQ(inputLatch, 0);  // volumes neither look at the latch nor set it
}

TEST_F(MenuTest, RecordSlotMovesOncePerPress) {
    enter(STATE_OPTIONS_MENU, 3);
    GlobalState.recordSlot = 4;
    hold({&actionLeft});
    for (int i = 0; i < 20; ++i) step();
    EXPECT_EQ(GlobalState.recordSlot, 3);
    hold({});
    step();
    hold({&actionRight});
    step();
    EXPECT_EQ(GlobalState.recordSlot, 4);
    // Five of the ten presses take the slot from 4 to 9; the rest must neither wrap nor go beyond.
    for (int i = 0; i < 10; ++i) {
        hold({});
        step();
        hold({&actionRight});
        step();
    }
    EXPECT_EQ(GlobalState.recordSlot, 9);
    hold({});
    step();
    hold({&actionRight});
    step();
    EXPECT_EQ(inputLatch, 0);  // set only when the slot changes
    // Right had no effect at the limit and left the latch clear, so down works at once without a
    // release.
    hold({&actionRight, &actionDown});
    step();
    EXPECT_EQ(CurrentMenuSelection, 4);
}

TEST_F(MenuTest, SkillFollowsTheLastDirectionHeld) {
    enter(STATE_OPTIONS_MENU, 0);
    inputLatch = 1;  // the skill row ignores the latch
    GlobalState.skillLevel = 1;
    hold({&actionLeft});
    // Three frames of left must stop at 0 instead of going below it.
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(GlobalState.skillLevel, 0);
    hold({&actionRight});
    step();
    EXPECT_EQ(GlobalState.skillLevel, 1);
    hold({&actionRight});
    step();
    EXPECT_EQ(GlobalState.skillLevel, 1);
    hold({&actionLeft, &actionRight});  // left wins
    step();
    EXPECT_EQ(GlobalState.skillLevel, 0);
}

TEST_F(MenuTest, HighScoreTablesStepWithoutWrapAndKeepTheRow) {
    // A rank-1 entry of Classic Hard shows when that table is filled.
    ASSERT_EQ(mkdir("HiScore", 0700), 0);
    FILE* f = std::fopen("HiScore/clh01", "wb");
    ASSERT_NE(f, nullptr);
    // Elements not listed are zero, which also ends the name after its three letters.
    const unsigned char header[52] = {1, 0, 0, 0, 2, 0, 0, 0, 0x39, 0x30, 0, 0, 7, 0, 0, 0, 'A', 'C', 'E'};
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);

    enter(STATE_HIGH_SCORES, 2);
    HiFillTable();
    // The first table has none before it: left neither wraps to the last nor takes the latch.
    hold({&actionLeft});
    step();
    EXPECT_EQ(HighScoreScreenNum, 0);
    EXPECT_EQ(inputLatch, 0);

    hold({});
    step();
    hold({&actionRight});
    step();
    EXPECT_EQ(HighScoreScreenNum, 1);
    EXPECT_EQ(HiScoreTable[0].score, 12345u);
    EXPECT_STREQ(HiScoreTable[0].name, "ACE");
    EXPECT_EQ(nGrain, 0);  // no effect for a table change
    step();
    EXPECT_EQ(HighScoreScreenNum, 1);  // one per press

    // Four presses go from table 1 to 5, and the other four must stay there.
    for (int i = 0; i < 8; ++i) {
        hold({});
        step();
        hold({&actionRight});
        step();
    }
    EXPECT_EQ(HighScoreScreenNum, 5);
    for (int i = 0; i < 4; ++i) {
        hold({});
        step();
        hold({&actionLeft});
        step();
    }
    EXPECT_EQ(HighScoreScreenNum, 1);
    // Coming back to table 1 shows the entry again, so the rows are refilled on a step to the left
    // as well.
    EXPECT_EQ(HiScoreTable[0].score, 12345u);
    EXPECT_EQ(CurrentMenuSelection, 2);
    EXPECT_EQ(GameState, STATE_HIGH_SCORES);
}

}  // namespace

namespace {

// On a desktop and in the browser a volume is shown in percent and moves
// 10 % per press, ending at 0 and 128.
TEST_F(MenuTest, DesktopVolumesMoveInStepsOfTenPercent) {
    // With this flag on, a volume press takes the latch, unlike the one unit per frame tested
    // above.
    hostDesktopConventions = true;
    struct Case {
        int row, from;
        int* action;
        int presses, to, percent;
    };
    // 64 is 50 %, so one press right gives 60 %, which is 76.8 and stored as 77. A value between
    // steps lands on a multiple of ten: 70 is about 54.7 % and goes to 60 %, not 64.7 %.
    const Case cases[] = {
        {1, 64, &actionRight, 1, 77, 60},  {1, 64, &actionLeft, 1, 51, 40},   {2, 0, &actionRight, 10, 128, 100},
        {2, 128, &actionRight, 1, 128, 100}, {1, 5, &actionLeft, 1, 0, 0},   {2, 70, &actionRight, 1, 77, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.from << " x" << c.presses);
        enter(STATE_OPTIONS_MENU, c.row);
        GlobalState.sfxVolume = GlobalState.musicVolume = (int16_t)c.from;
        inputLatch = 0;
        for (int i = 0; i < c.presses; ++i) {
            hold({c.action});
            HostMenuStep();
            HostMenuStep();  // held: one step per press
            hold({});
            HostMenuStep();
        }
        const int16_t v = c.row == 1 ? GlobalState.sfxVolume : GlobalState.musicVolume;
        EXPECT_EQ(v, c.to);
        // The percentage is rounded, not cut off: 51 of 128 is 39.8 % and must show as 40.
        EXPECT_EQ(VolumePercent(v), c.percent);
    }
}

}  // namespace
