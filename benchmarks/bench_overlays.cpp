// Whole frames of the two screens that draw the most texts besides the
// menus: the name-entry keyboard (thirty texts) and play with the pause
// menu open (the playfield, the HUD, the panel blend and five texts).
#include <benchmark/benchmark.h>

#include "bench_game.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "playfield/background.h"
#include "screens/name_entry.h"
#include "ship/rules.h"

namespace {

// The name-entry screen with a full eight-letter name, nothing held.
void enter_name_screen() {
    ChangeBackground(1);
    std::strcpy(GlobalState.playerName, "WWWWWWWW");
    GameState = CurrentGameMenu = STATE_ENTER_NAME;
    CurrentLetter = 17;
    nameLength = 0;
}

// One whole frame on the name-entry screen: logic and drawing as the frame
// loop runs them, keyboard included once the menu drawing calls it.
void BM_NameEntryFrame(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    enter_name_screen();
    for (auto _ : state) BenchFrame();
    BenchStopGame(dir);
}
BENCHMARK(BM_NameEntryFrame)->Unit(benchmark::kMicrosecond);

// The keyboard's own drawing: title, name, 28 key labels, two pictures and
// the cursor.
void BM_NameEntryDrawing(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    enter_name_screen();
    BenchFrame();
    for (auto _ : state) HostDrawNameEntry();
    BenchStopGame(dir);
}
BENCHMARK(BM_NameEntryDrawing)->Unit(benchmark::kMicrosecond);

// One whole playing frame with the pause menu open over an Arcade game
// whose thrust has filled the screen with particles and frags.
void BM_PausedPlayingFrame(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    HostStartArcadeGame();
    Host_SetScriptedKey(SDLK_x, true);
    for (int i = 0; i < 20 && GameState == STATE_PLAYING; ++i) BenchFrame();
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
BENCHMARK(BM_PausedPlayingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
