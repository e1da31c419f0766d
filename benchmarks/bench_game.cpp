#include "bench_game.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "playfield/background.h"
#include "screens/name_entry.h"
#include "ship/rules.h"

std::string BenchStartGame(benchmark::State& state) {
    char tmpl[] = "/tmp/velkaris-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("cannot make a scratch run tree");
        return "";
    }
    std::string dir = tmpl;
    std::string cmd = "cp -r '" + std::string(VELKARIS_RUN_DIR) + "/.' '" + dir + "/' && cd '" + dir +
                      "' && rm -rf Velkaris.cfg HiScore replay? controls.cfg desktop.cfg";
    if (std::system(cmd.c_str()) != 0 || chdir(dir.c_str()) != 0) {
        state.SkipWithError("cannot make a scratch run tree");
        return "";
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Host_UseVirtualClock(1000);
    Host_UseScriptedInput();
    if (game_startup() != 0) {
        state.SkipWithError("start-up failed");
        return "";
    }
    // Start-up runs once in a real process and leaves the pause flag as it
    // finds it; an earlier benchmark may have left it set.
    game_set_pause(0);
    return dir;
}

void BenchStopGame(const std::string& dir) {
    game_shutdown();
    std::system(("rm -rf '" + dir + "'").c_str());
}

void BenchFrame() {
    BenchStep();
}

void BenchStep() {
    Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
    game_advance();
}

bool BenchRecordLongGame() {
    // A named player: a nameless one would be asked for a name at the game
    // over, and the recording would wait for it.
    std::strcpy(GlobalState.playerName, "BENCH");
    GlobalState.playMode = 1;
    GlobalState.recordSlot = 0;
    game_pending_start = HostStartArcadeGame;
    bool ended = false;
    for (long frame = 1; frame < 100000 && !ended; ++frame) {
        Host_SetScriptedKey(SDLK_x, frame >= 2 && (frame - 2) % 4 == 0);
        BenchStep();
        ended = frame > 1 && GameState != STATE_PLAYING && GameState != STATE_LIFE_LOST;
    }
    Host_ClearScriptedInput();
    return ended;
}

void BenchOpenNameEntry() {
    ChangeBackground(1);
    std::strcpy(GlobalState.playerName, "WWWWWWWW");
    GameState = CurrentGameMenu = STATE_ENTER_NAME;
    CurrentLetter = 17;
    nameLength = 0;
}
