// One whole frame on the high score screen, logic and drawing: the menu
// background with its ripples, the particles, the title, eighteen texts
// rendered and freed, the spinning star and its spark.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "playfield/background.h"
#include "records/hiscore.h"

namespace {

std::string scratch_run_tree() {
    char tmpl[] = "/tmp/velkaris-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    std::string cmd = std::string("cp -r '") + VELKARIS_RUN_DIR + "/.' '" + tmpl + "/' && rm -rf '" + tmpl +
                      "/Velkaris.cfg' '" + tmpl + "/HiScore'";
    if (std::system(cmd.c_str()) != 0) return "";
    return tmpl;
}

void BM_HighScoreScreenFrame(benchmark::State& state) {
    std::string dir = scratch_run_tree();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        state.SkipWithError("cannot make a scratch run tree");
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Host_UseVirtualClock(1000);
    Host_UseScriptedInput();  // nothing held: the screen stays open
    if (game_startup() != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    // As the main menu's "High Scores" row leaves it, with "Back" selected.
    ChangeBackground(1);
    HighScoreScreenNum = 0;
    HiFillTable();
    GameState = CurrentGameMenu = STATE_HIGH_SCORES;
    CurrentMenuSelection = 6;
    for (int i = 0; i < 50; ++i) game_advance();  // the sparks reach a steady count
    for (auto _ : state) {
        Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
        game_advance();
    }
    if (GameState != STATE_HIGH_SCORES) state.SkipWithError("left the high score screen");
    game_shutdown();
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_HighScoreScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
