// Whole frames of every kind the player sees, logic and drawing as the frame
// loop runs them: the title, the main menu, play with a full particle pool,
// play with the pause menu, the high score table, the name keyboard and a
// replay's playback with its banner.  The report gives each as a multiple of
// the doubling copy (BM_BlitDoubled), so figures from a busy machine still
// compare.
#include <benchmark/benchmark.h>

#include "bench_game.h"

#include <SDL.h>
#include <cstdio>
#include <string>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "playfield/background.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "screens/menus.h"
#include "screens/overlays.h"
#include "screens/playback.h"
#include "ship/input.h"
#include "ship/rules.h"

namespace {

// The title as it fades in from start-up; it gives way to the main menu
// after 125 frames, so it is wound back between measured frames.
void BM_FrameTitle(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    for (auto _ : state) {
        if (TitleCounter >= 120 || GameState != STATE_TITLE) {
            state.PauseTiming();
            GameState = STATE_TITLE;
            TitleCounter = 0;
            state.ResumeTiming();
        }
        BenchFrame();
    }
    BenchStopGame(dir);
}
BENCHMARK(BM_FrameTitle)->Unit(benchmark::kMicrosecond);

// The main menu with nothing held; its attract-mode timer is held off.
void BM_FrameMainMenu(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    while (GameState == STATE_TITLE) BenchStep();
    for (int i = 0; i < 50; ++i) BenchStep();  // the sparks reach a steady count
    for (auto _ : state) {
        if (attractTimer < 100) attractTimer = 1000;
        BenchFrame();
    }
    if (GameState != STATE_MAIN_MENU) state.SkipWithError("left the main menu");
    BenchStopGame(dir);
}
BENCHMARK(BM_FrameMainMenu)->Unit(benchmark::kMicrosecond);

void fill_pool() {
    while (nGrain < kMaxParticles - 125) Start_Particle_Explosion(PK_FADE, 3, 200, 160, 120, 0, 0, 125);
}

// Play with thrust held and the particle pool kept full: the spray and the
// erosion run, the game's heaviest steady frame.
void BM_FramePlayFullPool(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    HostStartArcadeGame();
    Host_SetScriptedKey(SDLK_x, true);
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
BENCHMARK(BM_FramePlayFullPool)->Unit(benchmark::kMicrosecond);

// The pause menu open over an Arcade game whose thrust has filled the
// screen with particles and frags: the playfield, the HUD, the panel blend
// and its texts.
void BM_FramePaused(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    HostStartArcadeGame();
    Host_SetScriptedKey(SDLK_x, true);
    for (int i = 0; i < 20 && GameState == STATE_PLAYING; ++i) BenchStep();
    Host_ClearScriptedInput();
    if (GameState != STATE_PLAYING) {
        state.SkipWithError("the game ended before the pause");
        BenchStopGame(dir);
        return;
    }
    game_set_pause(1);
    for (auto _ : state) BenchFrame();
    if (!paused) state.SkipWithError("the pause menu closed");
    BenchStopGame(dir);
}
BENCHMARK(BM_FramePaused)->Unit(benchmark::kMicrosecond);

// The high score table as the main menu's "High Scores" row leaves it, with
// "Back" selected: the ripples, the particles, the title, the table's texts,
// the spinning star and its spark.
void BM_FrameHighScores(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    ChangeBackground(1);
    HighScoreScreenNum = 0;
    HiFillTable();
    GameState = CurrentGameMenu = STATE_HIGH_SCORES;
    CurrentMenuSelection = 6;
    for (int i = 0; i < 50; ++i) BenchStep();  // the sparks reach a steady count
    for (auto _ : state) BenchFrame();
    if (GameState != STATE_HIGH_SCORES) state.SkipWithError("left the high score screen");
    BenchStopGame(dir);
}
BENCHMARK(BM_FrameHighScores)->Unit(benchmark::kMicrosecond);

// The name keyboard with a full eight-letter name, nothing held.
void BM_FrameNameEntry(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    BenchOpenNameEntry();
    for (auto _ : state) BenchFrame();
    if (GameState != STATE_ENTER_NAME) state.SkipWithError("left the name keyboard");
    BenchStopGame(dir);
}
BENCHMARK(BM_FrameNameEntry)->Unit(benchmark::kMicrosecond);

// Starts the playback of replay0 as the main menu's "Replay Game" row does.
bool start_playback(const std::string& dir) {
    std::snprintf(replay_filename, sizeof replay_filename, "%s/replay0", dir.c_str());
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    HostSampleInput();
    return HostStartPlayback() != 0;
}

// A long Arcade game played back with its banner, drawn as the player sees
// it; started again whenever it ends.
void BM_FramePlayback(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    if (!BenchRecordLongGame() || !start_playback(dir)) {
        state.SkipWithError("cannot record and play back the game");
        BenchStopGame(dir);
        return;
    }
    for (auto _ : state) {
        if (GameState != STATE_PLAYING && GameState != STATE_LIFE_LOST && GameState != STATE_STARTING) {
            state.PauseTiming();
            if (!start_playback(dir)) state.SkipWithError("the playback was refused");
            state.ResumeTiming();
        }
        BenchFrame();
    }
    // The share of banner lines copied back rather than drawn: the playfield
    // under them stood still.
    uint64_t reused = 0, drawn = 0;
    ReplayBannerPatchCounts(&reused, &drawn);
    state.counters["bannerReused"] = reused + drawn ? (double)reused / (double)(reused + drawn) : 0.0;
    BenchStopGame(dir);
}
BENCHMARK(BM_FramePlayback)->Unit(benchmark::kMicrosecond);

}  // namespace
