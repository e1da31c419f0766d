/*
 * Checks how the emitters turn their arguments and random draws into particles: halved positions,
 * colour ramps, refusal by a full pool, and the number and order of draws. Most tests seed the
 * generator, make the expected draws by hand, seed it again with the same value and run the
 * emitter. Both runs share one global generator, so the second seeding is what makes them
 * comparable. A new particle goes in at the head of the in-use list, so particleUseLink is the
 * latest one started and the tail is the first.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/fixed.h"
#include "particles/emitters.h"
#include "particles/particle_fixture.h"
#include "core/state.h"
#include "ship/ship.h"

namespace particles_test {
namespace {

using EmitterTest = ParticleTest;

// Particles live on a playfield half the size of the screen. The halving is a division that drops
// the fraction, so 3 gives 1 and -3 gives -1, where a shift would give -2. Odd pixels keep their
// half: 81 × 65536 / 2 = 2654208, which is 40.5.
TEST_F(EmitterTest, StartParticleHalvesScreenPositionsTowardZero) {
    struct Case {
        int x, y;
        int32_t px, py;
    } cases[] = {
        {81 * kOne, -3 * kOne, 2654208, -98304},  // (40.5, -1.5)
        {-1, -1, 0, 0},                           // an arithmetic shift would give -1
        {3, -3, 1, -1},
        {319 * kOne, 239 * kOne, 159 * kOne + kOne / 2, 119 * kOne + kOne / 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Start_Particle(PK_FADE, 1, 5, c.x, c.y, 7, -9), 1);
        const Particle* p = particleUseLink;
        EXPECT_EQ(p->x, c.px) << c.x;
        EXPECT_EQ(p->y, c.py) << c.y;
        EXPECT_EQ(p->xv, 7) << "velocities are not halved";
        EXPECT_EQ(p->yv, -9);
    }
}

TEST_F(EmitterTest, StartColourDependsOnKindAndOnlyFlickerDraws) {
    // The bare number 7 is passed as a kind too: it is stored as given and starts on the ramp's
    // first colour like the two named ones.
    for (int kind : {(int)PK_FADE, (int)PK_SPAWNER, 7}) {
        const RngState before = RngState::Capture();
        ASSERT_EQ(Start_Particle(kind, 3, 12, 0, 0, 0, 0), 1);
        const Particle* p = particleUseLink;
        EXPECT_EQ(RngState::Capture(), before) << "kind " << kind << " draws nothing";
        EXPECT_EQ(p->kind, kind);
        EXPECT_EQ(p->colourStart, 18);
        EXPECT_EQ(p->colourEnd, 23);
        EXPECT_EQ(p->colour, 18);
        EXPECT_EQ(p->life, 12);
        EXPECT_EQ(p->counter, 0);
    }

    // Ramp 3 covers colours 18 to 23, and a flicker starts on a random one of them. The same seed
    // must therefore give the same colour and leave the generator in the same state.
    int expected = 0;
    const RngState after = ReferenceAfter(77, [&] { expected = Prange2(18, 23); });
    init_genrand(77);
    ASSERT_EQ(Start_Particle(PK_FLICKER, 3, 12, 0, 0, 0, 0), 1);
    EXPECT_EQ(particleUseLink->colour, expected);
    EXPECT_EQ(RngState::Capture(), after) << "one draw for a flicker's colour";
}

// Each ramp takes six of the 48 palette entries, so ramp 7 ends at 47 and ramp 8 would start just
// past the end. Ramps outside 0 to 7 get colours 0 to 5 instead, and the particle is still
// started.
TEST_F(EmitterTest, RampOutsideThePaletteFallsBackToTheFirstRamp) {
    for (int ramp : {-1, 8, 1000, -1000000}) {
        ASSERT_EQ(Start_Particle(PK_FLICKER, ramp, 5, 0, 0, 0, 0), 1);
        const Particle* p = particleUseLink;
        EXPECT_EQ(p->colourStart, 0) << ramp;
        EXPECT_EQ(p->colourEnd, 5) << ramp;
        EXPECT_GE(p->colour, 0);
        EXPECT_LE(p->colour, 5);
    }
    // Every ramp in range keeps its own colours.
    for (int ramp = 0; ramp < 8; ++ramp) {
        ASSERT_EQ(Start_Particle(PK_FADE, ramp, 5, 0, 0, 0, 0), 1);
        EXPECT_EQ(particleUseLink->colourStart, 6 * ramp);
        EXPECT_EQ(particleUseLink->colourEnd, 6 * ramp + 5);
    }
}

TEST_F(EmitterTest, FullPoolRefusesWithoutChangingIt) {
    FillPool(kMaxParticles);
    Particle* head = particleUseLink;
    // Captured after the pool is filled, so a difference can only come from the refused start. The
    // refusal has to come before the colour draw, or a full pool would shift the draws that
    // follow.
    const RngState before = RngState::Capture();
    EXPECT_EQ(Start_Particle(PK_FLICKER, 0, 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(particleUseLink, head);
    EXPECT_EQ(nGrain, kMaxParticles);
    EXPECT_EQ(RngState::Capture(), before) << "a refused flicker draws no colour";
}

// The emitters' draws, counted by comparing the generator with a re-seeded
// reference that makes the draws each emitter is meant to make.
struct DrawCase {
    const char* name;
    // Particles taken before the emitter runs; the room left is 2048 minus this.
    int inUse;
    std::function<void()> emit;
    std::function<void()> reference;
    // How many new particles the pool must hold afterwards, which is fewer than the emitter tried
    // when the pool fills up.
    int started;
};

TEST_F(EmitterTest, EmittersMakeExactlyTheirDrawsAndStopAtTheFirstRefusal) {
    const DrawCase cases[] = {
        {"wave with 2000 in use", 2000, [] { HostMenuDrawWave(); },
         [] {
             // Ramp and speed are drawn once for the whole wave, then one direction for each
             // particle. The direction is drawn before the pool is asked, so the refused particle
             // costs a draw as well.
             Prange2(0, 7);
             Prange2(3, 4);
             for (int i = 0; i < 49; ++i) Prange2(0, 24);  // 48 started + the refused one
         },
         48},
        {"wave with room", 0, [] { HostMenuDrawWave(); },
         [] {
             Prange2(0, 7);
             Prange2(3, 4);
             for (int i = 0; i < 100; ++i) Prange2(0, 24);
         },
         100},
        {"ring with 2020 in use", 2020, [] { HostMenuDrawRing(); },
         [] {
             // 2020 in use leaves 28 places. The 29th direction is drawn and then refused, and the
             // emitter stops there.
             Prange2(0, 7);
             Prange2(2, 6);
             for (int i = 0; i < 29; ++i) Prange2(0, 360);
         },
         28},
        {"explosion with 2046 in use", 2046, [] { Start_Particle_Explosion(PK_FADE, 0, 5, 100, 100, 0, 0, 5); },
         [] {
             // An explosion draws direction, speed and both offsets anew for each particle. Two
             // fit, and the refused third still costs its four draws.
             for (int i = 0; i < 3; ++i) {
                 Prange2(0, 360);
                 Prange2(2, 6);
                 Prange2(-4, 4);
                 Prange2(-4, 4);
             }
         },
         2},
        {"flicker explosion", 0, [] { Start_Particle_Explosion(PK_FLICKER, 2, 5, 100, 100, 0, 0, 2); },
         [] {
             for (int i = 0; i < 2; ++i) {
                 Prange2(0, 360);
                 Prange2(2, 6);
                 Prange2(-4, 4);
                 Prange2(-4, 4);
                 Prange2(12, 17);  // the flicker's colour, inside Start_Particle
             }
         },
         2},
        {"burst of none", 0, [] { Start_Particle_Burst_Up(PK_FADE, 0, 5, 10, 10, 0, 0, 0); },
         [] { Prange2(3, 4); }, 0},
        {"burst of a negative count", 0, [] { Start_Particle_Burst_Up(PK_FADE, 0, 5, 10, 10, 0, 0, -3); },
         [] { Prange2(3, 4); }, 0},
        {"burst into a full pool", kMaxParticles, [] { Start_Particle_Burst_Up(PK_FADE, 0, 5, 10, 10, 0, 0, 10); },
         [] {
             // The speed is drawn before the loop, which is why even a burst of none makes one
             // draw. Here the first particle is refused after its direction draw, and the other
             // nine are not tried.
             Prange2(3, 4);
             Prange2(0, 24);
         },
         0},
    };
    for (const DrawCase& c : cases) {
        Init_Reset_Particles();
        FillPool(c.inUse);
        const RngState expected = ReferenceAfter(kSeed, c.reference);
        // The reference has used up its own draws by now, so the generator must go back to the
        // seed before the emitter runs.
        init_genrand(kSeed);
        c.emit();
        EXPECT_EQ(RngState::Capture(), expected) << c.name;
        EXPECT_EQ(nGrain, c.inUse + c.started) << c.name;
    }
}

// The direction of a burst particle, recovered from its velocity (the burst
// speed is 3 or 4 and no base velocity is added).
int BurstAngle(const Particle* p) {
    // Searches both speeds and all whole degrees for an exact match with the table products, so it
    // works only while the burst's base velocity is zero. A velocity that matches nothing gives
    // -1, which is in none of the expected sets and so fails the test.
    for (int speed = 3; speed <= 4; ++speed)
        for (int a = 0; a < 360; ++a)
            if (p->xv == speed * cos_look[a] && p->yv == speed * sin_look[a]) return a;
    return -1;
}

// The direction is heading × 0.351 - 12 + m, with m from 0 to 24, cut to a whole degree and
// wrapped into 0 to 359. For heading 768 that is 257.568 to 281.568, so 257 to 281.
TEST_F(EmitterTest, BurstConeFollowsTheHeading) {
    struct Case {
        int heading;
        std::set<int> angles;
    };
    // Both ends are included. Passing one range as the start of another joins the two parts of a
    // cone that crosses zero.
    auto range = [](int lo, int hi, std::set<int> s = {}) {
        for (int a = lo; a <= hi; ++a) s.insert(a);
        return s;
    };
    const Case cases[] = {
        {768, range(257, 281)},                     // straight up is 270
        {0, range(348, 359, range(0, 12))},         // -12 .. 12 wrap round
        {1023, range(347, 359, range(0, 11))},      // 359.073 - 12 + m, truncated
        {256, range(77, 101)},                      // 89.856 - 12 + m
        {10, range(352, 359, range(0, 15))},        // -8.49 + m truncates toward zero: -8 .. -0.49 give -8 .. 0
    };
    for (const Case& c : cases) {
        Init_Reset_Particles();
        ship.heading = c.heading;
        // 2000 particles still fit the pool, and they give each of about 25 directions some 80
        // chances to appear. The seed from SetUp makes the result the same in each run.
        for (int burst = 0; burst < 20; ++burst) Start_Particle_Burst_Up(PK_FADE, 0, 5, 80, 200, 0, 0, 100);
        std::set<int> seen;
        for (const Particle* p = particleUseLink; p; p = p->next) seen.insert(BurstAngle(p));
        EXPECT_EQ(seen, c.angles) << "heading " << c.heading;
    }
}

TEST_F(EmitterTest, MenuWaveStartsSpawnersAtTheHighlightedRow) {
    CurrentMenuSelection = 2;
    ship.heading = 768;
    int ramp = 0, speed = 0, m = 0;
    ReferenceAfter(kSeed, [&] {
        ramp = Prange2(0, 7);
        speed = Prange2(3, 4);
        m = Prange2(0, 24);
    });
    init_genrand(kSeed);
    EXPECT_EQ(HostMenuDrawWave(), 0);
    ASSERT_EQ(nGrain, 100);
    const Particle* first = particleUseLink;
    while (first->next) first = first->next;  // the oldest is the first started
    // With m = 5 this is 262.568, so 262. At this heading the angle stays between 257 and 281 and
    // can index the tables without wrapping.
    const int angle = (int)(768 * 0.351 - 12.0 + m);
    EXPECT_EQ(first->kind, PK_SPAWNER);
    EXPECT_EQ(first->life, 30);
    EXPECT_EQ(first->colourStart, 6 * ramp);
    EXPECT_EQ(first->x, 40 * kOne);
    EXPECT_EQ(first->y, 83 * kOne / 2);  // screen 55 + 14 × 2 = 83, halved
    EXPECT_EQ(first->xv, speed * cos_look[angle]);
    EXPECT_EQ(first->yv, speed * sin_look[angle]);
}

TEST_F(EmitterTest, RingAndExplosionUseTheirDrawsInOrder) {
    CurrentMenuSelection = 1;
    int ramp = 0, speed = 0, angle = 0;
    ReferenceAfter(kSeed, [&] {
        ramp = Prange2(0, 7);
        speed = Prange2(2, 6);
        angle = Prange2(0, 360);
    });
    init_genrand(kSeed);
    HostMenuDrawRing();
    ASSERT_EQ(nGrain, 60);
    const Particle* first = particleUseLink;
    while (first->next) first = first->next;
    EXPECT_EQ(first->kind, PK_SPAWNER);
    EXPECT_EQ(first->life, 8);
    EXPECT_EQ(first->colourStart, 6 * ramp);
    EXPECT_EQ(first->x, 40 * kOne);
    EXPECT_EQ(first->y, 69 * kOne / 2);
    EXPECT_EQ(first->xv, speed * cos_look[angle] + 2) << "the base velocity is added unscaled";
    EXPECT_EQ(first->yv, speed * sin_look[angle] + 2);

    Init_Reset_Particles();
    int dx = 0, dy = 0;
    ReferenceAfter(kSeed, [&] {
        angle = Prange2(0, 360);
        speed = Prange2(2, 6);
        dx = Prange2(-4, 4);
        dy = Prange2(-4, 4);
    });
    init_genrand(kSeed);
    // Asking for one particle makes the list head the one to check.
    Start_Particle_Explosion(PK_FADE, 4, 9, 101, 60, 1, -1, 1);
    ASSERT_EQ(nGrain, 1);
    const Particle* p = particleUseLink;
    // The offset is added in whole screen pixels before the halving: dx = -2 gives 99, stored as
    // 49.5 pixels or 3244032.
    EXPECT_EQ(p->x, (101 + dx) * kOne / 2);
    EXPECT_EQ(p->y, (60 + dy) * kOne / 2);
    EXPECT_EQ(p->xv, speed * cos_look[angle] + 1);
    EXPECT_EQ(p->yv, speed * sin_look[angle] - 1);
    EXPECT_EQ(p->colourStart, 24);
}

}  // namespace
}  // namespace particles_test
