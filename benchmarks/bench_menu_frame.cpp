// One whole frame on the high score screen, logic and drawing: the menu
// background with its ripples, the particles, the title, eighteen texts
// rendered and freed, the spinning star and its spark.
#include <benchmark/benchmark.h>

#include "bench_game.h"

#include <SDL.h>
#include <string>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "playfield/background.h"
#include "records/hiscore.h"

namespace {

void BM_HighScoreScreenFrame(benchmark::State& state) {
    std::string dir = BenchStartGame(state);  // nothing held: the screen stays open
    if (dir.empty()) return;
    // As the main menu's "High Scores" row leaves it, with "Back" selected.
    ChangeBackground(1);
    HighScoreScreenNum = 0;
    HiFillTable();
    GameState = CurrentGameMenu = STATE_HIGH_SCORES;
    CurrentMenuSelection = 6;
    for (int i = 0; i < 50; ++i) game_advance();  // the sparks reach a steady count
    for (auto _ : state) BenchFrame();
    if (GameState != STATE_HIGH_SCORES) state.SkipWithError("left the high score screen");
    BenchStopGame(dir);
}
BENCHMARK(BM_HighScoreScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
