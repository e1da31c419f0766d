// velkaris-sim verify's playback: a long recorded Arcade game played back
// from its start to its game over without drawing pictures.  Items are
// frames, so items_per_second is the frame rate (real time is 40 a second).
#include <benchmark/benchmark.h>

#include "bench_game.h"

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

void BM_VerifyLongReplay(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    if (!BenchRecordLongGame()) {
        state.SkipWithError("cannot record the game");
        BenchStopGame(dir);
        return;
    }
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
    BenchStopGame(dir);
}
BENCHMARK(BM_VerifyLongReplay)->Unit(benchmark::kMillisecond);

}  // namespace
