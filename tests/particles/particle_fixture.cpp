/*
 * Puts the pools, generator, palette, gravity, water and terrain window into a known state before
 * each particle test, and gives the tests short ways to fill and inspect them. TearDown empties
 * the pools and settles the water again while the test's globals are still in place.
 */
#include "particles/particle_fixture.h"

#include "core/fixed.h"
#include "playfield/foreground.h"
#include "playfield/water.h"

namespace particles_test {

uint16_t ParticleTest::mapA[kMapPixels];
uint16_t ParticleTest::mapB[kMapPixels];

void ParticleTest::SetUp() {
    Init_Reset_Particles();
    Init_Reset_Frags();
    nHostParticles = 0;
    init_genrand(kSeed);
    Build_Sin_Cos_Tables();
    // No entry is zero, and the low bits give back the index: entry 18, where ramp 3 starts, holds
    // 0x1012.
    for (int i = 0; i < 48; ++i) RGBColour_range[i] = (uint16_t)(0x1000 + i);
    GlobalState.particleGravityX = 0;
    GlobalState.particleGravityY = 0;
    GlobalState.skillLevel = 0;
    GameState = STATE_TITLE;
    FillMaps(0);
    pCurrentLevel = mapA;
    pNextLevel = mapB;
    CurrentLine = 0;
    ResetWater(true);
    waveCheck = WAVE_IDLE;
}

void ParticleTest::TearDown() {
    Init_Reset_Particles();
    Init_Reset_Frags();
    nHostParticles = 0;
    ResetWater(true);
    waveCheck = WAVE_IDLE;
}

Particle* ParticleTest::Add(int kind, int x, int y, int32_t xv, int32_t yv, int ramp, int life) {
    Particle* p = Take_Particle();
    if (!p) return nullptr;
    p->kind = kind;
    // Positions are 16.16 fixed point, so x = 10 is stored as 655360; velocities must arrive
    // already scaled.
    p->x = x * kOne;
    p->y = y * kOne;
    p->xv = xv;
    p->yv = yv;
    p->colourStart = 6 * ramp;
    p->colourEnd = 6 * ramp + 5;
    p->colour = p->colourStart;
    p->counter = 0;
    p->life = life;
    return p;
}

uint16_t& ParticleTest::MapAt(int x, int y) {
    return *HostGetBackgroundPixel(x, y);
}

void ParticleTest::FillMaps(uint16_t value) {
    for (int i = 0; i < kMapPixels; ++i) mapA[i] = mapB[i] = value;
}

int ParticleTest::OpenPixels() const {
    int n = 0;
    for (int i = 0; i < kMapPixels; ++i) n += (mapA[i] == 0) + (mapB[i] == 0);
    return n;
}

bool ParticleTest::InUse(const Particle* p) const {
    for (const Particle* q = particleUseLink; q; q = q->next)
        if (q == p) return true;
    return false;
}

// Takes nothing if the pool already holds n. Asking for more than the pool can hold fails the
// assertion and ends the loop.
void ParticleTest::FillPool(int n) {
    while (nGrain < n) ASSERT_NE(Add(PK_FADE, 10, 10), nullptr);
}

}  // namespace particles_test
