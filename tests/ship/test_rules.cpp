#include <gtest/gtest.h>

#include <cstring>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "particles/pool.h"
#include "playfield/foreground.h"
#include "playfield/levelscript.h"
#include "playfield/terrain.h"
#include "playfield/water.h"
#include "core/state.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"
#include "support.h"

namespace {

// Game rules without a window: no pictures load, no level script is listed,
// and the terrain is generated into the global maps.
class Rules : public ::testing::Test {
protected:
    testing_support::ScratchScreen screen;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Settings_Defaults(&GlobalState);
        // Live and unrecorded: these games write no replay files (the replay
        // tests record in scratch directories).
        GlobalState.playMode = 0;
        NumBackLevels = 0;
        init_genrand(99);
        HostInitShip();
        Init_Reset_Particles();
        Init_Reset_Frags();
        gameOverTimer = 750;
        inputLatch = 0;
        Host_UseScriptedInput();
    }
    void TearDown() override { Host_ClearScriptedInput(); }

    // Runs the end-of-step check until the explosion has died away.
    void let_explosion_die() {
        Init_Reset_Particles();
        HostCheckLifeLost();
    }
};

TEST_F(Rules, EachModeStartsWithItsValues) {
    struct Mode { void (*start)(); int mode, lives; int32_t maxSpeed; int specialMode, charges; };
    const Mode modes[] = {
        {HostStartClassicGame, 1, 1, 98304, 0, 0},
        {HostStartArcadeGame, 2, 3, 98304, 2, 3},
        {HostStartAdrenalineGame, 3, 3, 147456, 0, 0},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        // Left-overs of an earlier game or a settings file.
        GlobalState.specialMode = 2;
        GlobalState.specialCharges = 2;
        GlobalState.score = 777;
        GlobalState.level = 5;
        Start_Frag(1, 7, 8, 0, 0, 0, 0);
        ship.heading = 100;
        ship.velX = 999;
        m.start();
        EXPECT_EQ(GameState, STATE_PLAYING);
        EXPECT_EQ(GlobalState.gameMode, m.mode);
        EXPECT_EQ(GlobalState.lives, m.lives);
        EXPECT_EQ(GlobalState.maxSpeed, m.maxSpeed);
        EXPECT_EQ(GlobalState.specialMode, m.specialMode);
        EXPECT_EQ(GlobalState.specialCharges, m.charges);
        EXPECT_EQ(GlobalState.timeLeft, 99);
        EXPECT_EQ(GlobalState.level, 1);
        EXPECT_EQ(GlobalState.score, 0u);
        EXPECT_EQ(GlobalState.linesClimbed, 0);
        EXPECT_EQ(FramesLeft, 60);
        EXPECT_EQ(ship.x, 80 * 65536);
        EXPECT_EQ(ship.y, 200 * 65536);
        EXPECT_EQ(ship.heading, 768);
        EXPECT_EQ(ship.velX, 0);
        EXPECT_EQ(nGrain + nFrag, 0);
        EXPECT_EQ(CurrentLine, 0);
        EXPECT_EQ(CurrentLevel, 2);
        EXPECT_EQ(waveCheck, WAVE_ACTIVE);
    }
}

TEST_F(Rules, HostStartGameFollowsTheModeAndIgnoresOthers) {
    GlobalState.gameMode = 3;
    HostStartGame();
    EXPECT_EQ(GlobalState.lives, 3);
    EXPECT_EQ(GlobalState.maxSpeed, 147456);
    GameState = STATE_MAIN_MENU;
    GlobalState.gameMode = 7;
    HostStartGame();
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
}

TEST_F(Rules, ALostLifeExplodesThenRestartsOnAFreshStartArea) {
    HostStartArcadeGame();
    GlobalState.level = 2;
    GlobalState.score = 1234;
    GlobalState.timeLeft = 12;
    GlobalState.specialCharges = 1;
    ship.x = 100 * 65536;
    ship.y = 150 * 65536;
    HostLoseLife();
    EXPECT_EQ(GlobalState.lives, 2);
    EXPECT_EQ(GameState, STATE_LIFE_LOST);
    EXPECT_EQ(nGrain, 250);  // two explosions of 125

    // Particles still alive: nothing happens yet.
    HostCheckLifeLost();
    EXPECT_EQ(GameState, STATE_LIFE_LOST);

    let_explosion_die();
    EXPECT_EQ(GameState, STATE_PLAYING);
    EXPECT_EQ(GlobalState.timeLeft, 99);
    EXPECT_EQ(GlobalState.score, 1234u);
    EXPECT_EQ(GlobalState.specialCharges, 1);  // not refilled
    EXPECT_EQ(CurrentLevel, 3);                // the level's maps anew
    EXPECT_EQ(CurrentLine, 0);
    EXPECT_EQ(ship.x, 80 * 65536);
    EXPECT_EQ(ship.heading, 768);
    for (int row = kStartAreaTop; row <= kStartAreaBottom; ++row)
        for (int col = 0; col < kMapWidth; ++col) ASSERT_EQ(pCurrentLevel[row * kMapWidth + col], 0);
}

TEST_F(Rules, TheExplosionCentresOnTheShipBox) {
    HostStartClassicGame();
    ship.x = 100 * 65536 + 40000;
    ship.y = 150 * 65536;
    HostLoseLife();
    // Start points lie within 4 pixels of the centre (108, 158), halved.
    for (Particle* p = particleUseLink; p; p = p->next) {
        ASSERT_GE(p->x >> 16, (108 - 4) / 2);
        ASSERT_LE(p->x >> 16, (108 + 4) / 2);
        ASSERT_GE(p->y >> 16, (158 - 4) / 2);
        ASSERT_LE(p->y >> 16, (158 + 4) / 2);
    }
}

TEST_F(Rules, TheSecondExplosionColourIsDrawnAfterTheFirstExplosion) {
    HostStartArcadeGame();
    // Expected stream: ramp 1, four draws for each of 125 particles, ramp 2,
    // four draws each again.
    init_genrand(2024);
    const int ramp1 = Prange2(0, 7);
    for (int i = 0; i < 125 * 4; ++i) Prange2(0, 360);
    const int ramp2 = Prange2(0, 7);
    for (int i = 0; i < 125 * 4; ++i) Prange2(0, 360);
    const uint32_t next = genrand_int32();
    ASSERT_NE(ramp1, ramp2);  // the seed is chosen so the order shows

    init_genrand(2024);
    HostLoseLife();
    EXPECT_EQ(genrand_int32(), next);
    int newest = 0;
    for (Particle* p = particleUseLink; p; p = p->next, ++newest) {
        // Newest first: the second explosion, then the first.
        ASSERT_EQ(p->colourStart, 6 * (newest < 125 ? ramp2 : ramp1)) << "particle " << newest;
    }
    EXPECT_EQ(newest, 250);
}

TEST_F(Rules, TheLastLifeEndsTheGameOnceTheExplosionHasDied) {
    HostStartClassicGame();
    HostLoseLife();
    HostCheckLifeLost();
    EXPECT_EQ(GameState, STATE_LIFE_LOST);
    let_explosion_die();
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    EXPECT_EQ(inputLatch, 1);
}

TEST_F(Rules, GameOverScreenLatchAndTimeout) {
    struct Frame { bool fire; int state; };
    // Fire held through the crash: the latch holds the screen up; after a
    // release a new press leaves for the start-game menu.
    GameState = STATE_GAME_OVER;
    inputLatch = 1;
    const Frame frames[] = {{true, STATE_GAME_OVER}, {true, STATE_GAME_OVER}, {false, STATE_GAME_OVER},
                            {true, STATE_START_MENU}};
    for (const Frame& f : frames) {
        actionFire = f.fire;
        actionUp = actionDown = 0;
        HostGameOverStep();
        ASSERT_EQ(GameState, f.state);
    }
    EXPECT_EQ(CurrentGameMenu, STATE_START_MENU);
    EXPECT_EQ(gameOverTimer, 750);
    EXPECT_EQ(inputLatch, 1);

    // A keyboard's confirm key (Return, held from the pause menu's "Main
    // Menu" row, say) holds the latch as fire does, and leaves the same.
    GameState = STATE_GAME_OVER;
    inputLatch = 1;
    actionFire = 0;
    const Frame keys[] = {{true, STATE_GAME_OVER}, {false, STATE_GAME_OVER}, {true, STATE_START_MENU}};
    for (const Frame& f : keys) {
        actionMenuConfirm = f.fire;
        HostGameOverStep();
        ASSERT_EQ(GameState, f.state);
    }
    actionMenuConfirm = 0;
}

TEST_F(Rules, GameOverScreenTimesOutAfter750Frames) {
    GameState = STATE_GAME_OVER;
    inputLatch = 0;
    actionFire = actionUp = actionDown = 0;
    for (int i = 0; i < 749; ++i) HostGameOverStep();
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    HostGameOverStep();
    EXPECT_EQ(GameState, STATE_START_MENU);
    // With the latch still set when the timer runs out, only fire ends it.
    GameState = STATE_GAME_OVER;
    inputLatch = 1;
    actionUp = 1;
    for (int i = 0; i < 800; ++i) HostGameOverStep();
    EXPECT_EQ(GameState, STATE_GAME_OVER);
}

TEST_F(Rules, LeavingAReplaysGameOverGoesToTheMainMenu) {
    GameState = STATE_GAME_OVER;
    GlobalState.playMode = 2;
    inputLatch = 0;
    actionFire = 1;
    HostGameOverStep();
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
    EXPECT_EQ(CurrentGameMenu, STATE_MAIN_MENU);
    EXPECT_EQ(GlobalState.playMode, 1);
}

}  // namespace
