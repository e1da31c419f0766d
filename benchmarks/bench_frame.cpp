// One whole frame of play, logic and drawing with the HUD texts, with the
// particle pool kept full: the game's heaviest steady-state frame.
#include <benchmark/benchmark.h>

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

// Runs the game in a scratch copy of the run tree so the benchmark never
// touches the real settings file.
std::string scratch_run_tree() {
    char tmpl[] = "/tmp/velkaris-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    std::string cmd = std::string("cp -r '") + VELKARIS_RUN_DIR + "/.' '" + tmpl + "/' && rm -f '" + tmpl +
                      "/Velkaris.cfg'";
    if (std::system(cmd.c_str()) != 0) return "";
    return tmpl;
}

void fill_pool() {
    while (nGrain < kMaxParticles - 125) Start_Particle_Explosion(PK_FADE, 3, 200, 160, 120, 0, 0, 125);
}

void BM_PlayingFrameFullPool(benchmark::State& state) {
    std::string dir = scratch_run_tree();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        state.SkipWithError("cannot make a scratch run tree");
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Host_UseVirtualClock(1000);
    Host_UseScriptedInput();
    if (game_startup() != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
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
        Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
        game_advance();
    }
    game_shutdown();
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_PlayingFrameFullPool)->Unit(benchmark::kMicrosecond);

}  // namespace
