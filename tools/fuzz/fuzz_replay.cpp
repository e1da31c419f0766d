// The replay reader: any bytes as the replay in slot 0, started the way the
// main menu's "Replay Game" row starts it (the header check, the settings and
// seed it loads), then played for a few hundred frames through the block
// reader and the flight model that its header and inputs steer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "core/platform.h"
#include "core/state.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "records/replay.h"
#include "sim_verify.h"

// Frames played from each input: enough for several blocks' worth of short
// pairs, a life lost and a level change on a fast climb.
constexpr long kFramesPlayed = 400;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    // A playback builds its levels from the hand-written level scripts.
    std::error_code error;
    std::filesystem::copy(VELKARIS_SOURCE_BSCRIPT, "bscript", std::filesystem::copy_options::overwrite_existing,
                          error);
    if (error) {
        std::fprintf(stderr, "velkaris fuzz: cannot copy the level scripts from %s: %s\n",
                     VELKARIS_SOURCE_BSCRIPT, error.message().c_str());
        std::exit(1);
    }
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
    GlobalState.playMode = 1;
    PlayResult result;
    PlayReplay("replay0", false, nullptr, &result, {}, kFramesPlayed);
    // Leave a playback still running as the back control does, so the next
    // input starts from the main menu with the player's own settings.
    HostEndPlayback();
    if (GlobalState.playMode == 2) GlobalState.playMode = 1;
    return 0;
}
