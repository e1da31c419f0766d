// The particle pass at its worst (a full pool digging into solid rock while
// playing) and the doubling copy that every drawn frame ends with.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/random.h"
#include "core/state.h"
#include "particles/pool.h"
#include "particles/render.h"
#include "particles/simulation.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"

namespace {

constexpr uint16_t kRock = 0x7BEF;

// Solid rock in both maps and 2048 particles of all three kinds spread over
// the playfield, flying in all directions.
void FillRockAndPool() {
    for (int i = 0; i < kMapPixels; ++i) Level1[i] = Level2[i] = kRock;
    Init_Reset_Particles();
    Init_Reset_Frags();
    for (int n = 0; n < kMaxParticles; ++n) {
        Particle* p = Take_Particle();
        p->kind = n % 3;  // PK_FLICKER, PK_FADE, PK_SPAWNER
        p->x = Prange2(0, 159 * 65536);
        p->y = Prange2(0, 119 * 65536);
        p->xv = Prange2(-4 * 65536, 4 * 65536);
        p->yv = Prange2(-4 * 65536, 4 * 65536);
        p->colourStart = 6 * (n % 8);
        p->colourEnd = p->colourStart + 5;
        p->colour = p->colourStart;
        p->counter = 0;
        p->life = 1000;
    }
}

void BM_ParticlePassFullPoolErodingRock(benchmark::State& state) {
    Build_Sin_Cos_Tables();
    Settings_Defaults(&GlobalState);
    GlobalState.skillLevel = 0;  // Easy: eroding particles stay in the pool
    GameState = STATE_PLAYING;
    pCurrentLevel = Level1;
    pNextLevel = Level2;
    CurrentLine = 60;
    init_genrand(4321);
    for (auto _ : state) {
        state.PauseTiming();
        FillRockAndPool();
        state.ResumeTiming();
        Process_Particles();
        benchmark::DoNotOptimize(nHostParticles);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMaxParticles);
    Init_Reset_Particles();
    Init_Reset_Frags();
}
BENCHMARK(BM_ParticlePassFullPoolErodingRock);

void BM_BlitDoubled(benchmark::State& state) {
    SDL_Surface* field = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    uint16_t* pixels = (uint16_t*)field->pixels;
    for (int i = 0; i < 160 * 120; ++i) pixels[i] = (uint16_t)(i * 2654435761u >> 16);
    const SDL_Rect rect = {0, 0, 160, 120};
    for (auto _ : state) {
        BlitDoubled(screen, field, rect);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 320 * 240 * 2);
    SDL_FreeSurface(screen);
    SDL_FreeSurface(field);
}
BENCHMARK(BM_BlitDoubled);

}  // namespace
