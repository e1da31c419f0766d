#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <vector>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "core/state.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/ship.h"
#include "support.h"

namespace {

// A ship in open air at the start position, nose up, in a Classic game.
class Flight : public ::testing::Test {
protected:
    testing_support::ScratchScreen screen;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Build_Particle_Palette(screen.surface->format);
        Init_Vector_Shapes();
        Settings_Defaults(&GlobalState);
        GlobalState.gameMode = 1;
        GlobalState.lives = 1;
        GlobalState.timeLeft = 99;
        // Live and unrecorded: these games write no replay files (the replay
        // tests record in scratch directories).
        GlobalState.playMode = 0;
        std::memset(Level1, 0, sizeof Level1);
        std::memset(Level2, 0, sizeof Level2);
        pCurrentLevel = Level1;
        pNextLevel = Level2;
        CurrentLine = 0;
        HeightToggle = 0;
        Init_Reset_Particles();
        Init_Reset_Frags();
        init_genrand(42);
        HostInitShip();
        HostPlaceShipAtStart();
        HostDrawVectorShip();  // the exhaust point comes from the drawn outline
        FramesLeft = 60;
        GameState = STATE_PLAYING;
        paused = 0;
        specialLatch = 0;
        Host_UseScriptedInput();
    }
    void TearDown() override { Host_ClearScriptedInput(); }

    void hold(std::initializer_list<int> keys) {
        Host_ClearScriptedInput();
        for (int k : keys) Host_SetScriptedKey(k, true);
    }
    void step() {
        SampleActions(false);
        HostPlayingStep();
    }
};

TEST_F(Flight, OneFrameOfThrustFromRestRises) {
    hold({SDLK_x});
    step();
    EXPECT_EQ(Console_data, INPUT_THRUST);
    EXPECT_EQ(ship.posY, 200 * 65536 - 10922);  // -65536 / 6, truncated
    EXPECT_EQ(ship.velY, -10922 + 3276);        // gravity after the move
    EXPECT_EQ(ship.velX, 0);
    EXPECT_EQ(ship.y, ship.posY);
    EXPECT_EQ(nGrain, 10);  // the thrust spray
}

TEST_F(Flight, WithoutThrustTheShipFallsAndBouncesOffTheFloorForever) {
    hold({});
    int bounces = 0;
    int32_t previous = ship.velY;
    for (int i = 0; i < 400; ++i) {
        step();
        EXPECT_LE(ship.posY >> 16, 224);
        if (previous > 0 && ship.velY < 0) ++bounces;
        previous = ship.velY;
    }
    EXPECT_GE(bounces, 2);
    EXPECT_EQ(GameState, STATE_PLAYING);  // the floor costs no life
}

TEST_F(Flight, FloorBounceReversesWithoutDamping) {
    ship.posY = 224 * 65536 + 50000;
    ship.velY = 20000;
    hold({});
    step();
    EXPECT_EQ(ship.posY, 224 * 65536);
    EXPECT_EQ(ship.velY, -(20000 + 3276));  // gravity came before the bounce
}

TEST_F(Flight, AboveTheClimbLineTheShipIsHeldAndAsksForScrolling) {
    ship.posY = 100 * 65536 + 10;
    ship.velY = -70000;
    hold({});
    step();
    EXPECT_EQ(ship.posY, 100 * 65536);
    EXPECT_EQ(HeightToggle, 1);
    EXPECT_EQ(ship.velY, -70000 + 3276);  // velocity kept
    ship.posY = 99 * 65536;
    step();
    EXPECT_EQ(HeightToggle, 2);  // already asked: only counted
}

TEST_F(Flight, SideWallsCostALife) {
    struct Case { int32_t posX, velX, expectX; };
    const Case cases[] = {
        {312 * 65536 + 65535, 70000, 312 * 65536},  // right: X = 313 > 312
        {-8 * 65536, -70000, 0},                     // left: X < -8
    };
    for (const Case& c : cases) {
        SetUp();
        ship.posX = c.posX;
        ship.velX = c.velX;
        hold({});
        step();
        EXPECT_EQ(ship.posX, c.expectX);
        EXPECT_EQ(ship.velX, -c.velX);
        EXPECT_EQ(GlobalState.lives, 0);
        EXPECT_EQ(GameState, STATE_LIFE_LOST);
    }
}

TEST_F(Flight, SpeedAtTheLimitIsDampedOnceAFrame) {
    ship.velX = 100000;
    ship.velY = 0;
    GlobalState.shipGravityY = 0;
    hold({});
    step();
    EXPECT_EQ(ship.velX, (int)(100000 * 0.85));
    step();
    EXPECT_EQ(ship.velX, 85000);  // below the limit now: kept
}

TEST_F(Flight, TurningMapsControlsAndWraps) {
    struct Case { std::initializer_list<int> keys; int start, heading; uint8_t input; };
    const Case cases[] = {
        {{SDLK_RIGHT}, 0, 32, 0x60},
        {{SDLK_RIGHT, SDLK_z}, 0, 16, 0x20},
        {{SDLK_LEFT}, 16, 1008, 0x50},
        {{SDLK_LEFT, SDLK_LSHIFT}, 0, 1008, 0x10},
        {{SDLK_LEFT, SDLK_RIGHT}, 1000, 8, 0x60},  // right wins
        {{SDLK_z}, 300, 300, 0x00},                // fine alone does nothing
    };
    for (const Case& c : cases) {
        ship.heading = c.start;
        hold(c.keys);
        step();
        EXPECT_EQ(ship.heading, c.heading) << "from " << c.start;
        EXPECT_EQ(Console_data, c.input) << "from " << c.start;
    }
}

TEST_F(Flight, AdrenalineThrustsWithoutAnyButton) {
    GlobalState.gameMode = 3;
    hold({});
    step();
    EXPECT_EQ(Console_data & INPUT_THRUST, INPUT_THRUST);
    EXPECT_LT(ship.velY, 0);
}

TEST_F(Flight, TheSpecialWeaponFiresOncePerPress) {
    GlobalState.specialMode = 2;
    GlobalState.specialCharges = 3;
    hold({SDLK_c});
    step();
    EXPECT_EQ(Console_data, INPUT_SPECIAL);
    EXPECT_EQ(GlobalState.specialCharges, 2);
    EXPECT_EQ(nGrain, 150);
    step();
    step();
    EXPECT_EQ(GlobalState.specialCharges, 2);
    hold({});
    step();
    hold({SDLK_c});
    step();
    EXPECT_EQ(GlobalState.specialCharges, 1);
    // Without the Arcade weapon nothing fires.
    GlobalState.specialMode = 0;
    hold({});
    step();
    hold({SDLK_c});
    step();
    EXPECT_EQ(GlobalState.specialCharges, 1);
    EXPECT_EQ(Console_data, 0);
}

TEST_F(Flight, BackOpensThePauseMenuAndTheStepRunsOn) {
    CurrentMenuSelection = 3;
    hold({SDLK_ESCAPE, SDLK_x});
    step();
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(CurrentMenuSelection, 0);
    EXPECT_EQ(nGrain, 10);
    paused = 0;
}

TEST_F(Flight, TheTimerDropsASecondEverySixtyFrames) {
    hold({});
    for (int i = 0; i < 59; ++i) step();
    EXPECT_EQ(GlobalState.timeLeft, 99);
    step();
    EXPECT_EQ(GlobalState.timeLeft, 98);
    EXPECT_EQ(FramesLeft, 60);
    // Running out of time costs the life in the frame the timer reaches 0.
    GlobalState.timeLeft = 1;
    FramesLeft = 1;
    step();
    EXPECT_EQ(GameState, STATE_LIFE_LOST);
}

TEST_F(Flight, CollisionReadsTheCentreAndStaysInsideTheMap) {
    // Rock only in the last column of the window row of the ship's centre.
    int cy = ((200 + 8) / 2);
    pCurrentLevel[(cy + 120) * 160 + 159] = 0x1234;
    ship.x = 312 * 65536;  // centre on the right wall: column 160
    ship.y = 200 * 65536;
    EXPECT_EQ(HostCheckPlayerCollision(), 1);
    ship.x = 80 * 65536;
    EXPECT_EQ(HostCheckPlayerCollision(), 0);
    pCurrentLevel[(cy + 120) * 160 + 44] = 0x1234;
    EXPECT_EQ(HostCheckPlayerCollision(), 1);
}

TEST_F(Flight, ThrustSprayDrawsThreeSpreadsAndStartsTenParticles) {
    hold({SDLK_x});
    init_genrand(7);
    int s[3];
    for (int& v : s) v = (768 + Prange2(480, 544)) & 1023;
    int next = Prange2(0, 1000000);
    int X, Y;
    HostExhaustPoint(&X, &Y);
    init_genrand(7);
    step();
    // The three spreads were the only draws: the next draw matches.
    EXPECT_EQ(Prange2(0, 1000000), next);

    // The ten starts in order: life, offset from the exhaust, heading and
    // speed (three quarters of 2.0 for the life-10 ones).
    const int r = (768 + 512) & 1023;
    const int one = 65536;
    const struct { int life, dx, dy, angle; } want[10] = {
        {8, 0, 0, r},       {10, one, 0, r},     {8, 0, one, s[0]}, {10, -one, 0, s[0]},
        {8, 0, -one, s[1]}, {10, 0, 0, s[1]},    {8, one, 0, s[2]}, {10, 0, one, s[2]},
        {8, -one, 0, r},    {10, 0, -one, r},
    };
    std::vector<const Particle*> started;  // the in-use list is newest first
    for (const Particle* p = particleUseLink; p; p = p->next) started.insert(started.begin(), p);
    ASSERT_EQ(started.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i + 1);
        const Particle* p = started[i];
        int xv = 2 * cos_look2[want[i].angle], yv = 2 * sin_look2[want[i].angle];
        if (want[i].life == 10) {
            xv = (int)((double)xv * 0.75);
            yv = (int)((double)yv * 0.75);
        }
        EXPECT_EQ(p->kind, PK_FADE);
        EXPECT_EQ(p->life, want[i].life);
        EXPECT_EQ(p->x, (X + want[i].dx) / 2);
        EXPECT_EQ(p->y, (Y + want[i].dy) / 2);
        EXPECT_EQ(p->xv, xv);
        EXPECT_EQ(p->yv, yv);
    }
}

}  // namespace
