// The replay reader: any bytes as the replay in slot 0, started the way the
// main menu's "Replay Game" row starts it (the header check, the settings and
// seed it loads), then played for a few hundred frames through the block
// reader and the flight model that its header and inputs steer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "records/replay.h"
#include "screens/playback.h"
#include "ship/input.h"

// Frames played from each input: enough for several blocks' worth of short
// pairs, a life lost and a level change on a fast climb.
constexpr int kFramesPlayed = 400;

// Copies the hand-written level scripts into the run tree: a playback
// builds its levels from them.
static void copy_level_scripts() {
    const std::string from = VELKARIS_SOURCE_BSCRIPT;
    DIR* dir = opendir(from.c_str());
    if (!dir) {
        std::fprintf(stderr, "velkaris fuzz: no level scripts in %s\n", from.c_str());
        std::exit(1);
    }
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* in = std::fopen((from + "/" + e->d_name).c_str(), "rb");
        if (!in) continue;
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
        std::fclose(in);
        fuzz::WriteFile(("bscript/" + std::string(e->d_name)).c_str(),
                        reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    closedir(dir);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    copy_level_scripts();
    // The game's start-up and level messages would bury libFuzzer's own.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    Host_UseVirtualClock(0);
    Host_UseScriptedInput();
    if (game_startup() != 0) std::exit(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFile("replay0", data, size);
    std::snprintf(replay_filename, sizeof replay_filename, "replay0");
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    paused = 0;
    pauseFrame = 0;
    GlobalState.playMode = 1;
    HostSampleInput();
    if (!HostStartPlayback()) return 0;
    if (GameState != STATE_STARTING) game_draw_unseen();

    for (int frame = 0; frame < kFramesPlayed; ++frame) {
        if (GameState != STATE_PLAYING && GameState != STATE_LIFE_LOST && GameState != STATE_STARTING) break;
        game_advance_unseen();
    }
    // Leave the playback as the back control does, so the next input starts
    // from the main menu with the player's own settings.
    if (GlobalState.playMode == 2) {
        HostReadConsoleInput(true, false);
        HostRestorePlayerSettings();
        GlobalState.playMode = 1;
    }
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    return 0;
}
