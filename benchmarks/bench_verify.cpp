// velkaris-sim verify's playback: a long recorded Arcade game played back
// from its start to its game over without drawing pictures.  Items are
// frames, so items_per_second is the frame rate (real time is 40 a second).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "ship/rules.h"
#include "sim_verify.h"

namespace {

std::string scratch_run_tree() {
    char tmpl[] = "/tmp/velkaris-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    std::string cmd = std::string("cp -r '") + VELKARIS_RUN_DIR + "/.' '" + tmpl + "/' && cd '" + tmpl +
                      "' && rm -rf Velkaris.cfg replay? HiScore";
    if (std::system(cmd.c_str()) != 0) return "";
    return tmpl;
}

// Records an Arcade game that hovers and digs on one thrust frame in four,
// climbing slowly through three lives (about 12 900 frames of play).
bool record_long_game() {
    GlobalState.playMode = 1;
    GlobalState.recordSlot = 0;
    game_pending_start = HostStartArcadeGame;
    for (long frame = 1; frame < 100000; ++frame) {
        Host_SetScriptedKey(SDLK_x, frame >= 2 && (frame - 2) % 4 == 0);
        Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
        game_advance();
        if (frame > 1 && GameState != STATE_PLAYING && GameState != STATE_LIFE_LOST) return true;
    }
    return false;
}

void BM_VerifyLongReplay(benchmark::State& state) {
    std::string dir = scratch_run_tree();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        state.SkipWithError("cannot make a scratch run tree");
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Host_UseVirtualClock(1000);
    Host_UseScriptedInput();
    if (game_startup() != 0 || !record_long_game()) {
        state.SkipWithError("cannot record the game");
        return;
    }
    Host_ClearScriptedInput();
    const std::string replay = dir + "/replay0";
    long frames = 0, played = 0;
    for (auto _ : state) {
        PlayResult result;
        if (!PlayReplay(replay, false, nullptr, &result)) {
            state.SkipWithError("the playback was refused");
            break;
        }
        frames += result.steps;
        played = result.frames;
    }
    state.SetItemsProcessed(frames);
    state.counters["framesOfPlay"] = (double)played;
    SDL_Quit();
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_VerifyLongReplay)->Unit(benchmark::kMillisecond);

}  // namespace
