#include "bench_game.h"

#include <cstdlib>
#include <unistd.h>

#include "core/platform.h"
#include "game/game.h"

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
    return dir;
}

void BenchStopGame(const std::string& dir) {
    game_shutdown();
    std::system(("rm -rf '" + dir + "'").c_str());
}

void BenchFrame() {
    Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
    game_advance();
}
