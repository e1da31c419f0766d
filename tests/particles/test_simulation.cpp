/*
 * Runs passes of Process_Particles over hand-placed particles and checks motion, wall bounces,
 * terrain erosion, water ripples, ageing, spawning and the drawing list. Within a pass a particle
 * moves, gains gravity and meets the walls; GameState and its kind then decide whether it touches
 * terrain or water. The tests work on the game's globals, so loops that add particles for several
 * cases empty the pool before each. Random draws count as behaviour: tests pick a seed for the
 * outcome they need and compare the generator's state afterwards to prove how many numbers were
 * taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/fixed.h"
#include "core/screen.h"
#include "particles/particle_fixture.h"
#include "particles/simulation.h"
#include "playfield/foreground.h"
#include "playfield/water.h"

namespace particles_test {
namespace {

// Non-zero, so it can be told from 0, the value erosion leaves in a cleared pixel.
constexpr uint16_t kRock = 0x7BEF;

using SimulationTest = ParticleTest;

// No ageing for kinds other than flicker, fade and spawner: these cases see
// only motion and walls.
constexpr int kInert = 3;

// A pass moves first and then adds gravity, so from rest the fall after n passes is 2621 * n * (n
// - 1) / 2. That is 55041 after seven, short of the 65536 that make one pixel, and 73388 after
// eight, which the wall cuts back to 119.
TEST_F(SimulationTest, ParticleSettlesIntoEndlessBouncingOnTheBottomWall) {
    GlobalState.particleGravityY = 2621;
    Particle* p = Add(kInert, 20, 118);
    for (int pass = 1; pass <= 7; ++pass) {
        Process_Particles();
        EXPECT_LT(p->y, 119 * kOne) << pass;
    }
    Process_Particles();
    EXPECT_EQ(p->y, 119 * kOne) << "the eighth pass reaches the wall";

    // y grows downward, so the smallest y seen is the top of the highest hop.
    int32_t lowest = INT32_MAX;
    int at_wall = 0;
    for (int pass = 0; pass < 5000; ++pass) {
        Process_Particles();
        ASSERT_TRUE(InUse(p));
        ASSERT_EQ(nHostParticles, 1);
        if (pass < 200) continue;  // the first, higher hops die down
        lowest = std::min(lowest, p->y);
        at_wall += p->y == 119 * kOne;
        EXPECT_LE(p->y, 119 * kOne);
    }
    EXPECT_GT(lowest, 118 * kOne + kOne * 6 / 10) << "it hops no higher than about 118.64";
    EXPECT_LT(lowest, 118 * kOne + kOne * 7 / 10);
    EXPECT_GT(at_wall, 100) << "it keeps touching the wall";
    EXPECT_LT(at_wall, 4800) << "and keeps leaving it";
}

TEST_F(SimulationTest, WallsClampAndReflectWithFactorPointSeven) {
    struct Case {
        const char* name;
        int32_t x, y, xv, yv, gx, gy;
        int32_t ex, ey, exv, eyv;
    } cases[] = {
        {"right wall at 160.0", 159 * kOne + kOne / 2, 50 * kOne, kOne / 2, 0, 0, 0,
         159 * kOne, 50 * kOne, -22937, 0},
        {"double precision: 90 becomes -62, not -63", 159 * kOne, 60 * kOne, 90, 0, 0, 0, 159 * kOne, 60 * kOne, -62, 0},
        {"left wall, 10 becomes 7", 0, 50 * kOne, -10, 0, 0, 0, 0, 50 * kOne, 7, 0},
        {"top wall, 1 becomes 0", 30 * kOne, 0, 0, -1, 0, 0, 30 * kOne, 0, 0, 0},
        {"bottom wall after gravity", 40 * kOne, 119 * kOne, 0, 10, 0, 5, 40 * kOne, 119 * kOne, 0, -10},
        {"corner", 159 * kOne, 119 * kOne, kOne, kOne, 0, 0, 159 * kOne, 119 * kOne, -45875, -45875},
        {"fast leftward", 5 * kOne, 5 * kOne, -100 * kOne, 0, 0, 0, 0, 5 * kOne, 70 * kOne, 0},
        {"gravity added after the move", 10 * kOne, 10 * kOne, 3, 4, 100, -200, 10 * kOne + 3, 10 * kOne + 4,
         103, -196},
        // Landing exactly on a wall's coordinate is not past it: the
        // velocity keeps its value and sign.
        {"no wall at exactly 159 and 0", 159 * kOne - 5, 5, 5, -5, 0, 0, 159 * kOne, 0, 5, -5},
        {"no wall at exactly 0 and 119", 5, 119 * kOne - 5, -5, 5, 0, 0, 0, 119 * kOne, -5, 5},
    };
    for (const Case& c : cases) {
        Init_Reset_Particles();
        GlobalState.particleGravityX = c.gx;
        GlobalState.particleGravityY = c.gy;
        Particle* p = Add(kInert, 0, 0, c.xv, c.yv);
        p->x = c.x;
        p->y = c.y;
        Process_Particles();
        EXPECT_EQ(p->x, c.ex) << c.name;
        EXPECT_EQ(p->y, c.ey) << c.name;
        EXPECT_EQ(p->xv, c.exv) << c.name;
        EXPECT_EQ(p->yv, c.eyv) << c.name;
        EXPECT_EQ(nHostParticles, 1) << c.name << ": the walls never remove a particle";
    }
}

// All 64 pairs of eight positions and eight velocities run together under each gravity. Sums such
// as INT32_MAX + INT32_MAX don't fit in 32 bits, so the move is tried beyond its range too; the
// listed positions must still be valid pixels of the 160 × 120 playfield.
TEST_F(SimulationTest, ExtremeValuesStayInsideThePlayfieldAndTheMaps) {
    GameState = STATE_PLAYING;
    FillMaps(kRock);
    const int32_t values[] = {INT32_MIN, -kOne, -1, 0, 1, 159 * kOne, 160 * kOne, INT32_MAX};
    for (int32_t gravity : {INT32_MIN, 0, INT32_MAX}) {
        Init_Reset_Particles();
        GlobalState.particleGravityX = gravity;
        // INT32_MIN has no positive counterpart in 32 bits, so INT32_MAX is used as its opposite.
        GlobalState.particleGravityY = gravity == INT32_MIN ? INT32_MAX : -gravity;
        for (int32_t pos : values)
            for (int32_t vel : values) {
                Particle* p = Add(kInert, 0, 0, vel, vel == INT32_MIN ? INT32_MAX : -vel);
                p->x = pos;
                p->y = pos;
            }
        for (int pass = 0; pass < 3; ++pass) {
            Process_Particles();
            for (int i = 0; i < nHostParticles; ++i) {
                ASSERT_GE(hostparticles[i][0], 0);
                ASSERT_LE(hostparticles[i][0], 159);
                ASSERT_GE(hostparticles[i][1], 0);
                ASSERT_LE(hostparticles[i][1], 119);
            }
        }
    }
}

TEST_F(SimulationTest, TerrainWindowNeverPointsOutsideTheMaps) {
    for (int line = 0; line <= 240; ++line) {
        CurrentLine = (int16_t)line;
        for (int x : {0, 159})
            for (int y : {0, 1, 118, 119}) {
                const uint16_t* t = HostGetBackgroundPixel(x, y);
                const bool in_a = t >= mapA && t < mapA + kMapPixels;
                const bool in_b = t >= mapB && t < mapB + kMapPixels;
                ASSERT_TRUE(in_a || in_b) << "line " << line << " at " << x << "," << y;
            }
        // The look-up with the line read once, and the particle pass's,
        // through the table of row addresses kept while the line stays.
        const WindowPixels window;
        const WindowRows& rows = CurrentWindowRows();
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                ASSERT_EQ(window.at(x, y), HostGetBackgroundPixel(x, y)) << "line " << line << " at " << x << "," << y;
                ASSERT_EQ(rows.at(x, y), HostGetBackgroundPixel(x, y)) << "line " << line << " at " << x << "," << y;
            }
    }
    // The maps change places at the same line: the table follows them.
    CurrentLine = 200;
    const uint16_t* before = CurrentWindowRows().at(0, 0);
    std::swap(pCurrentLevel, pNextLevel);
    EXPECT_NE(CurrentWindowRows().at(0, 0), before);
    for (int y : {0, 79, 80, 119}) EXPECT_EQ(CurrentWindowRows().at(5, y), HostGetBackgroundPixel(5, y)) << y;
}

// A seed whose first Prange2(1, 3) allows erosion (anything but 1).
uint32_t ErodingSeed() {
    return FindSeed(1, [] { return Prange2(1, 3) != 1; });
}

TEST_F(SimulationTest, PlayingParticleInRockErodesTwoTimesInThreeOrBounces) {
    GameState = STATE_PLAYING;
    int eroded = 0;
    const int trials = 600;
    for (uint32_t seed = 1; seed <= (uint32_t)trials; ++seed) {
        Init_Reset_Particles();
        Init_Reset_Frags();
        FillMaps(kRock);
        // The draw is made once to learn the outcome and the state it leaves; the seed is then set
        // again so that the pass makes the same draw.
        init_genrand(seed);
        const bool erodes = Prange2(1, 3) != 1;
        const RngState after_draw = RngState::Capture();
        init_genrand(seed);
        Particle* p = Add(PK_FADE, 50, 50, kOne / 4, kOne / 8, 1, 1000);
        Process_Particles();
        ASSERT_EQ(RngState::Capture(), after_draw) << "one draw per particle in rock";
        EXPECT_EQ(p->x, 50 * kOne + kOne / 4) << "the position is kept either way";
        EXPECT_EQ(p->y, 50 * kOne + kOne / 8);
        if (erodes) {
            ++eroded;
            EXPECT_EQ(MapAt(50, 50), 0) << seed;
            EXPECT_EQ(OpenPixels(), 1);
            ASSERT_EQ(nFrag, 1);
            const Frag* f = fragUseLink;
            EXPECT_EQ(f->x, p->x);
            EXPECT_EQ(f->y, p->y);
            EXPECT_EQ(f->xv, p->xv);
            EXPECT_EQ(f->yv, p->yv);
            EXPECT_EQ(f->colour, 7);
            EXPECT_EQ(f->life, 8);
            EXPECT_EQ(p->xv, kOne / 4) << "Easy: the particle flies on unchanged";
            EXPECT_EQ(p->yv, kOne / 8);
        } else {
            EXPECT_EQ(OpenPixels(), 0) << seed;
            EXPECT_EQ(nFrag, 0);
            EXPECT_EQ(p->xv, -11468) << "trunc(-16384 × 0.7)";
            EXPECT_EQ(p->yv, -5734) << "trunc(-8192 × 0.7)";
        }
        EXPECT_EQ(nHostParticles, 1);
    }
    // Two thirds of 600 is 400, and the limits are 360 and 438. The seeds are fixed, so the count
    // doesn't vary between runs.
    EXPECT_GT(eroded, trials * 6 / 10);
    EXPECT_LT(eroded, trials * 73 / 100);
}

// While playing, a colour below colourEnd is enough to erode; after a lost life or a finished game
// the last step before colourEnd is excluded too. At colourEnd - 1 a playing particle digs, while
// a game-over one bounces and its 100 becomes -70.
TEST_F(SimulationTest, ErosionNeedsAColourBelowTheLimitOfTheState) {
    struct Case {
        int state;
        int stepsBeforeEnd;  // colour = colourEnd - stepsBeforeEnd
        bool erodes;
    } cases[] = {
        {STATE_PLAYING, 5, true},   {STATE_PLAYING, 1, true},   {STATE_PLAYING, 0, false},
        {STATE_GAME_OVER, 2, true}, {STATE_GAME_OVER, 1, false}, {STATE_GAME_OVER, 0, false},
        {STATE_LIFE_LOST, 2, true}, {STATE_LIFE_LOST, 1, false},
    };
    // One eroding seed serves all the cases, so a bounce can come only from the colour limit, not
    // from the draw.
    const uint32_t seed = ErodingSeed();
    const RngState after_draw = ReferenceAfter(seed, [] { Prange2(1, 3); });
    for (const Case& c : cases) {
        Init_Reset_Particles();
        Init_Reset_Frags();
        FillMaps(kRock);
        GameState = c.state;
        Particle* p = Add(PK_FADE, 70, 30, 100, 200, 5, 1000);
        p->colour = p->colourEnd - c.stepsBeforeEnd;
        init_genrand(seed);
        Process_Particles();
        EXPECT_EQ(RngState::Capture(), after_draw) << c.state << "/" << c.stepsBeforeEnd << ": drawn either way";
        EXPECT_EQ(MapAt(70, 30) == 0, c.erodes) << c.state << "/" << c.stepsBeforeEnd;
        EXPECT_EQ(nFrag, c.erodes ? 1 : 0);
        EXPECT_EQ(p->xv, c.erodes ? 100 : -70) << c.state << "/" << c.stepsBeforeEnd;
        EXPECT_EQ(p->yv, c.erodes ? 200 : -140);
    }
}

// While playing, the four kinds tried all meet the terrain and none the water. In the menus only
// fading particles make ripples, and after a lost life or a finished game only they do both. The
// remaining states get neither.
TEST_F(SimulationTest, EachStateTouchesTerrainAndWaterOnlyForItsKinds) {
    struct Case {
        int state;
        int kind;
        bool terrain;
        bool ripple;
    } cases[] = {
        {STATE_PLAYING, PK_FLICKER, true, false},     {STATE_PLAYING, PK_FADE, true, false},
        {STATE_PLAYING, PK_SPAWNER, true, false},     {STATE_PLAYING, kInert, true, false},
        {STATE_MAIN_MENU, PK_FADE, false, true},      {STATE_START_MENU, PK_FADE, false, true},
        {STATE_OPTIONS_MENU, PK_FADE, false, true},   {STATE_MAIN_MENU, PK_SPAWNER, false, false},
        {STATE_OPTIONS_MENU, PK_FLICKER, false, false}, {STATE_GAME_OVER, PK_FADE, true, true},
        {STATE_LIFE_LOST, PK_FADE, true, true},       {STATE_GAME_OVER, PK_SPAWNER, false, false},
        {STATE_LIFE_LOST, PK_FLICKER, false, false},  {STATE_TITLE, PK_FADE, false, false},
        {STATE_HIGH_SCORES, PK_FADE, false, false},   {STATE_ENTER_NAME, PK_FADE, false, false},
        {STATE_CREDITS, PK_FADE, false, false},       {STATE_HOW_TO_PLAY, PK_FADE, false, false},
    };
    for (const Case& c : cases) {
        Init_Reset_Particles();
        Init_Reset_Frags();
        FillMaps(kRock);
        ResetWater(true);
        waveCheck = WAVE_IDLE;
        GameState = c.state;
        // It starts at (90, 60) and moves one pixel each way, so contact happens at (91, 61),
        // where the ripple is looked for.
        Particle* p = Add(c.kind, 90, 60, kOne, kOne, 1, 1000);
        Process_Particles();
        // The draw is not fixed here, so either a cleared pixel or a changed velocity counts as
        // contact.
        const bool touched = OpenPixels() > 0 || p->xv != kOne;
        EXPECT_EQ(touched, c.terrain) << "state " << c.state << " kind " << c.kind;
        const bool rippled = waveCheck == WAVE_ACTIVE && CT[61 * kWaterWidth + 91] == -100;
        EXPECT_EQ(rippled, c.ripple) << "state " << c.state << " kind " << c.kind;
        if (!c.ripple) {
            EXPECT_EQ(waveCheck, WAVE_IDLE) << "state " << c.state << " kind " << c.kind;
        }
    }
}

TEST_F(SimulationTest, MenuRipplesEveryFrameButNotFromTheTopRow) {
    GameState = STATE_MAIN_MENU;
    Particle* top = Add(PK_FADE, 30, 0, 0, 0, 0, 1000);
    Process_Particles();
    EXPECT_EQ(waveCheck, WAVE_IDLE) << "py = 0 makes no ripple";

    top->yv = kOne;  // falls one row per frame
    // Each row is read right after the pass that reached it, before any other step touches the
    // water.
    for (int row = 1; row <= 5; ++row) {
        Process_Particles();
        EXPECT_EQ(CT[row * kWaterWidth + 30], -100) << row;
    }
}

// A seed whose first `n` Prange2(1, 3) draws all allow erosion.
uint32_t SeedErodingTimes(int n) {
    return FindSeed(1, [n] {
        for (int i = 0; i < n; ++i)
            if (Prange2(1, 3) == 1) return false;
        return true;
    });
}

// Both skills start from the same seed, rock and particle. On Easy three passes clear rows 41, 42
// and 43; on Hard the first cleared pixel ends the particle, so only row 41 opens.
TEST_F(SimulationTest, HardRemovesWithTheFirstClearedPixelEasyTunnels) {
    const uint32_t seed = SeedErodingTimes(3);
    GameState = STATE_PLAYING;
    FillMaps(kRock);

    GlobalState.skillLevel = 0;  // Easy
    init_genrand(seed);
    Particle* p = Add(PK_FADE, 60, 40, 0, kOne, 0, 1000);
    for (int pass = 0; pass < 3; ++pass) Process_Particles();
    EXPECT_TRUE(InUse(p));
    EXPECT_EQ(MapAt(60, 41), 0);
    EXPECT_EQ(MapAt(60, 42), 0);
    EXPECT_EQ(MapAt(60, 43), 0);
    EXPECT_EQ(OpenPixels(), 3);
    EXPECT_EQ(nFrag, 3);
    EXPECT_EQ(nHostParticles, 1);

    Init_Reset_Particles();
    Init_Reset_Frags();
    FillMaps(kRock);
    GlobalState.skillLevel = 1;  // Hard
    init_genrand(seed);
    Add(PK_FADE, 60, 40, 0, kOne, 0, 1000);
    Process_Particles();
    EXPECT_EQ(nGrain, 0);
    EXPECT_EQ(nHostParticles, 0) << "a removed particle is not drawn";
    EXPECT_EQ(MapAt(60, 41), 0);
    EXPECT_EQ(nFrag, 1);
    // This seed erodes three times in a row, so a particle that was still alive would open more
    // rows here.
    for (int pass = 0; pass < 3; ++pass) Process_Particles();
    EXPECT_EQ(OpenPixels(), 1);
}

// Clearing rock must not depend on a free fragment: the erosion goes ahead and only the fragment
// is dropped.
TEST_F(SimulationTest, FullFragPoolStillClearsThePixel) {
    GameState = STATE_PLAYING;
    FillMaps(kRock);
    for (int i = 0; i < kMaxFrags; ++i) ASSERT_EQ(Start_Frag(1, 7, 8, 0, 0, 0, 0), 1);
    init_genrand(ErodingSeed());
    Add(PK_FADE, 12, 100, 0, 0, 0, 1000);
    Process_Particles();
    EXPECT_EQ(MapAt(12, 100), 0);
    EXPECT_EQ(nFrag, kMaxFrags);
}

TEST_F(SimulationTest, ErosionClearsThePixelTheTerrainWindowShows) {
    GameState = STATE_PLAYING;
    const uint32_t seed = ErodingSeed();
    struct Case {
        int line, x, y;
        uint16_t* map;
        int row;
    } cases[] = {
        {0, 7, 3, mapA, 123},     {120, 7, 3, mapA, 3},   {130, 7, 3, mapB, 233},
        {130, 7, 10, mapA, 0},    {240, 159, 119, mapB, 239}, {240, 0, 0, mapB, 120},
        {121, 5, 0, mapB, 239},   {121, 5, 1, mapA, 0},
    };
    for (const Case& c : cases) {
        Init_Reset_Particles();
        FillMaps(kRock);
        CurrentLine = (int16_t)c.line;
        init_genrand(seed);
        Add(PK_FADE, c.x, c.y, 0, 0, 0, 1000);
        Process_Particles();
        EXPECT_EQ(OpenPixels(), 1) << "line " << c.line;
        EXPECT_EQ(c.map[c.row * kMapWidth + c.x], 0) << "line " << c.line;
    }
}

// A flicker particle lasts life passes. Fade and spawner last six times as long, as they step
// through six colours and stay life passes on each: with life 3 and colours 12 to 17, pass 18
// steps beyond 17 and removes the particle.
TEST_F(SimulationTest, LifeSpansPerKind) {
    struct Case {
        int kind, life;
        int removedInPass;  // 0: never
    } cases[] = {
        {PK_FLICKER, 1, 1}, {PK_FLICKER, 5, 5}, {PK_FADE, 1, 6},    {PK_FADE, 3, 18},
        {PK_SPAWNER, 2, 12}, {PK_SPAWNER, 1, 6}, {kInert, 1, 0},
    };
    for (const Case& c : cases) {
        Init_Reset_Particles();
        Particle* p = Add(c.kind, 80, 60, 0, 0, 2, c.life);
        // Three passes beyond the removal show that the particle stays gone; a kind that never
        // ages gets 100.
        const int passes = c.removedInPass ? c.removedInPass + 3 : 100;
        for (int pass = 1; pass <= passes; ++pass) {
            Process_Particles();
            const bool alive = c.removedInPass == 0 || pass < c.removedInPass;
            ASSERT_EQ(InUse(p), alive) << "kind " << c.kind << " life " << c.life << " pass " << pass;
            if (alive && c.kind == PK_FADE) {
                EXPECT_EQ(p->colour, 12 + pass / c.life) << "one colour step every life passes";
                EXPECT_EQ(hostparticles_colour[0], RGBColour_range[p->colour]);
            }
            // A spawner's children are listed too, so the count can't be told from the spawner's
            // own life.
            if (c.kind != PK_SPAWNER) {
                EXPECT_EQ(nHostParticles, alive ? 1 : 0);
            }
        }
    }
}

// Colour argument 5 stands for the six entries 30 to 35. The last pass still draws a number
// although the particle is removed and not listed; leaving that draw out would shift the random
// numbers that follow.
TEST_F(SimulationTest, FlickerDrawsItsColourEveryPassIncludingTheLast) {
    const int life = 4;
    int colours[life];
    // Making the draws alone first yields both the expected colours and the generator state to end
    // in.
    const RngState expected = ReferenceAfter(kSeed, [&] {
        for (int& c : colours) c = Prange2(30, 35);
    });
    init_genrand(kSeed);
    Add(PK_FLICKER, 80, 60, 0, 0, 5, life);
    for (int pass = 0; pass < life; ++pass) {
        Process_Particles();
        if (pass < life - 1) {
            ASSERT_EQ(nHostParticles, 1);
            EXPECT_EQ(hostparticles_colour[0], RGBColour_range[colours[pass]]);
        }
    }
    EXPECT_EQ(nGrain, 0);
    EXPECT_EQ(RngState::Capture(), expected);
}

TEST_F(SimulationTest, SpawnerShedsAFadingChildAtItsCurrentState) {
    // A draw of 1 makes the spawner shed, so this seed forces a child in the first pass.
    const uint32_t seed = FindSeed(1, [] { return Prange2(0, 5) == 1; });
    init_genrand(seed);
    Particle* parent = Add(PK_SPAWNER, 30, 20, -3, 5, 2, 10);
    parent->colour = 16;
    Process_Particles();
    ASSERT_EQ(nGrain, 2);
    // A new particle goes in at the head of the list, ahead of the parent being visited, so the
    // running pass doesn't reach it.
    const Particle* child = particleUseLink;
    ASSERT_NE(child, parent);
    EXPECT_EQ(child->kind, PK_FADE);
    EXPECT_EQ(child->x, parent->x);
    EXPECT_EQ(child->y, parent->y);
    EXPECT_EQ(child->xv, -2) << "-3 >> 1 rounds toward minus infinity";
    EXPECT_EQ(child->yv, 2);
    EXPECT_EQ(child->colour, 16);
    EXPECT_EQ(child->colourStart, 12);
    EXPECT_EQ(child->colourEnd, 17);
    EXPECT_EQ(child->life, 3);
    EXPECT_EQ(child->counter, 0) << "not visited in the pass that started it";
    EXPECT_EQ(nHostParticles, 1) << "only the parent is listed";
    EXPECT_EQ(child->next, parent);
}

TEST_F(SimulationTest, SpawnerDrawsEvenWhenThePoolIsFullButNotWhenItDies) {
    Particle* parent = Add(PK_SPAWNER, 30, 20, 0, 0, 0, 10);
    FillPool(kMaxParticles);
    // This draw asks for a child that the full pool can't supply. The number must be taken all the
    // same, or a full pool would change the random sequence.
    const uint32_t seed = FindSeed(1, [] { return Prange2(0, 5) == 1; });
    const RngState one_draw = ReferenceAfter(seed, [] { Prange2(0, 5); });
    init_genrand(seed);
    Process_Particles();
    EXPECT_EQ(RngState::Capture(), one_draw);
    EXPECT_EQ(nGrain, kMaxParticles);
    EXPECT_EQ(nHostParticles, kMaxParticles);

    // A spawner that steps past its last colour dies without drawing.
    Init_Reset_Particles();
    parent = Add(PK_SPAWNER, 30, 20, 0, 0, 0, 1);
    // With life 1 the next pass steps the colour at once, past colourEnd.
    parent->colour = parent->colourEnd;
    init_genrand(seed);
    const RngState none = RngState::Capture();
    Process_Particles();
    EXPECT_EQ(RngState::Capture(), none);
    EXPECT_EQ(nGrain, 0);
}

TEST_F(SimulationTest, ListsSurvivorsNewestFirstWithTheirColours) {
    Particle* oldest = Add(kInert, 10, 11, 0, 0, 1);
    Particle* dying = Add(PK_FLICKER, 20, 21, 0, 0, 2, 1);
    Particle* newest = Add(PK_FADE, 30, 31, 0, 0, 3, 100);
    oldest->colour = 9;
    // The flicker particle has life 1 and dies in this pass. The list leaves no gap for it, so the
    // oldest follows at index 1.
    Process_Particles();
    ASSERT_EQ(nHostParticles, 2);
    EXPECT_EQ(hostparticles[0][0], 30);
    EXPECT_EQ(hostparticles[0][1], 31);
    EXPECT_EQ(hostparticles_colour[0], RGBColour_range[18]);
    EXPECT_EQ(hostparticles[1][0], 10);
    EXPECT_EQ(hostparticles[1][1], 11);
    EXPECT_EQ(hostparticles_colour[1], RGBColour_range[9]);
    EXPECT_FALSE(InUse(dying));
    EXPECT_TRUE(InUse(newest));
}

// Everything a pass may change besides the water and the drawing list.
struct PassState {
    // Copied byte for byte, next pointers included; they stay valid after Restore because the
    // pools go back to the same addresses.
    Particle pool[kMaxParticles];
    Frag fragPool[kMaxFrags];
    Particle *useHead, *freeHead;
    Frag *fragUseHead, *fragFreeHead;
    int32_t grains, fragCount;
    uint16_t a[kMapPixels], b[kMapPixels];
    RngState rng;

    void Capture(const uint16_t* map_a, const uint16_t* map_b) {
        std::memcpy(pool, particles, sizeof pool);
        std::memcpy(fragPool, frags, sizeof fragPool);
        useHead = particleUseLink;
        freeHead = particleFreeLink;
        fragUseHead = fragUseLink;
        fragFreeHead = fragFreeLink;
        grains = nGrain;
        fragCount = nFrag;
        std::memcpy(a, map_a, sizeof a);
        std::memcpy(b, map_b, sizeof b);
        rng = RngState::Capture();
    }
    // Pools, list heads and counts must go back together, as they describe the same lists. The
    // generator goes back too, or a second run would draw other numbers.
    void Restore(uint16_t* map_a, uint16_t* map_b) const {
        std::memcpy(particles, pool, sizeof pool);
        std::memcpy(frags, fragPool, sizeof fragPool);
        particleUseLink = useHead;
        particleFreeLink = freeHead;
        fragUseLink = fragUseHead;
        fragFreeLink = fragFreeHead;
        nGrain = grains;
        nFrag = fragCount;
        std::memcpy(map_a, a, sizeof a);
        std::memcpy(map_b, b, sizeof b);
        std::memcpy(::mt, rng.mt, sizeof ::mt);
        ::mti = rng.mti;
    }
    // Compares raw bytes and addresses, so it is not enough for the same particles to survive:
    // they must sit in the same slots and be linked in the same order.
    bool operator==(const PassState& o) const {
        return std::memcmp(pool, o.pool, sizeof pool) == 0 && std::memcmp(fragPool, o.fragPool, sizeof fragPool) == 0 &&
               useHead == o.useHead && freeHead == o.freeHead && fragUseHead == o.fragUseHead &&
               fragFreeHead == o.fragFreeHead && grains == o.grains && fragCount == o.fragCount &&
               std::memcmp(a, o.a, sizeof a) == 0 && std::memcmp(b, o.b, sizeof b) == 0 && rng == o.rng;
    }
};

// A replay being verified plays its frames unseen: the pass then lists
// nothing to draw, and everything else it does must be the same, or the
// verdict would differ from the game that was played.
TEST_F(SimulationTest, AnUnseenPassListsNothingAndOtherwiseMatchesASeenOne) {
    // Static keeps these large snapshots off the stack.
    static PassState start, seen, unseen;
    const int states[] = {STATE_PLAYING, STATE_MAIN_MENU, STATE_GAME_OVER, STATE_LIFE_LOST, STATE_TITLE};
    uint32_t scenario = 99;
    // The scene has a generator of its own, separate from the game's. The low eight bits are
    // dropped because in a generator of this form they repeat after short cycles.
    auto next = [&scenario](uint32_t n) {
        scenario = scenario * 1103515245u + 12345u;
        return (scenario >> 8) % n;
    };
    for (int state : states)
        for (int skill : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", skill " << skill);
            Init_Reset_Particles();
            Init_Reset_Frags();
            GameState = state;
            GlobalState.skillLevel = skill;
            GlobalState.particleGravityY = 2000;
            CurrentLine = (int16_t)next(241);  // both maps show
            for (int i = 0; i < kMapPixels; ++i) {
                mapA[i] = next(3) == 0 ? kRock : 0;
                mapB[i] = next(3) == 0 ? kRock : 0;
            }
            // Kinds 0 to 2 leave out the inert one. Speeds run from -2 to just under 2 pixels a
            // pass, and lives of 1 to 12 are short enough for particles to die within the 40
            // passes.
            for (int n = 0; n < 600; ++n)
                Add((int)next(3), (int)next(160), (int)next(120), (int32_t)next(4 * kOne) - 2 * kOne,
                    (int32_t)next(4 * kOne) - 2 * kOne, (int)next(7), 1 + (int)next(12));
            init_genrand(kSeed);
            start.Capture(mapA, mapB);

            for (int pass = 0; pass < 40; ++pass) Process_Particles();
            seen.Capture(mapA, mapB);

            // The second run starts from the snapshot taken before the first, generator included,
            // which leaves particlesUnseen as the difference under test.
            start.Restore(mapA, mapB);
            particlesUnseen = true;
            int listed = 0;
            for (int pass = 0; pass < 40; ++pass) {
                Process_Particles();
                listed += nHostParticles;
            }
            // The flag is a global: left set, the next scene's first run would be unseen as well
            // and the comparison would prove nothing.
            particlesUnseen = false;
            unseen.Capture(mapA, mapB);
            EXPECT_EQ(listed, 0);
            EXPECT_TRUE(unseen == seen);
            EXPECT_FALSE(seen == start) << "the passes changed something";
        }
}

}  // namespace
}  // namespace particles_test
