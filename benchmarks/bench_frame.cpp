// One whole frame of play, logic and drawing with the HUD texts, with the
// particle pool kept full: the game's heaviest steady-state frame.
#include <benchmark/benchmark.h>

#include "bench_game.h"

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "game/game.h"
#include "core/platform.h"
#include "core/state.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "ship/rules.h"

namespace {

void fill_pool() {
    while (nGrain < kMaxParticles - 125) Start_Particle_Explosion(PK_FADE, 3, 200, 160, 120, 0, 0, 125);
}

void BM_PlayingFrameFullPool(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    HostStartArcadeGame();
    Host_SetScriptedKey(SDLK_x, true);  // thrust: the spray and erosion run too
    fill_pool();
    for (auto _ : state) {
        if (GameState != STATE_PLAYING || nGrain < kMaxParticles - 256) {
            state.PauseTiming();
            if (GameState != STATE_PLAYING) HostStartArcadeGame();
            fill_pool();
            state.ResumeTiming();
        }
        BenchFrame();
    }
    BenchStopGame(dir);
}
BENCHMARK(BM_PlayingFrameFullPool)->Unit(benchmark::kMicrosecond);

}  // namespace
