// The game in a browser page.
//
// The page calls frame() from requestAnimationFrame.  The game runs on a
// clock that advances exactly 25 ms per frame, as in the headless runner:
// each call runs as many whole frames as the real time since the last call
// owes (at most a few after a stall, none while the tab is hidden), so the
// game keeps its 40 frames a second whatever the display's refresh rate.
//
// The game's data sits read-only in /data; it runs in /player, which the page
// keeps in IndexedDB.  Settings are saved whenever they change in a menu, as
// the desktop game saves them when it quits: a tab is closed, never quit.
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <emscripten.h>
#include <string>
#include <unistd.h>

#include "core/paths.h"
#include "core/platform.h"
#include "core/state.h"
#include "game/game.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "records/replay.h"
#include "screens/controls.h"
#include "screens/playback.h"
#include "ship/control_map.h"
#include "ship/input.h"
#include "ship/rules.h"

namespace {

constexpr double kFrameMs = 25.0;
constexpr double kMostOwed = 4 * kFrameMs;

double last_call = 0.0;
double owed = 0.0;
bool hidden = false;
bool ended = false;
GlobalStateRecord saved_settings;

bool in_menu(int state) {
    switch (state) {
        case STATE_MAIN_MENU:
        case STATE_START_MENU:
        case STATE_OPTIONS_MENU:
        case STATE_CONTROLS:
        case STATE_CREDITS:
        case STATE_HOW_TO_PLAY:
        case STATE_HIGH_SCORES:
            return true;
        default:
            return false;
    }
}

void save_settings_when_changed() {
    if (!in_menu(GameState) || std::memcmp(&saved_settings, &GlobalState, sizeof GlobalState) == 0) return;
    if (Settings_Save(&GlobalState, kSettingsFile)) saved_settings = GlobalState;
}

void end_game() {
    ended = true;
    game_shutdown();
    emscripten_cancel_main_loop();
    EM_ASM({ Module.webEnded(); });
}

// The game's start-up in the page: true when it started (the page is told
// either way).
bool start() {
    // The page's clock: frames are counted, and the generators are seeded
    // from the time of day as the desktop's from its tick count.
    Host_UseVirtualClock((uint32_t)EM_ASM_DOUBLE({ return Date.now() % 4294967296; }));
    if (game_startup() != 0) {
        EM_ASM({ Module.webEnded(); });
        return false;
    }
    // The pad is a desktop pad: the desktop's map, not the console's.
    LoadControlMap(kControlsFile, true);
    hostDesktopConventions = true;
    saved_settings = GlobalState;
    ended = false;
    owed = 0.0;
    last_call = emscripten_get_now();
    EM_ASM({ Module.webStarted(); });
    return true;
}

// One whole frame, as the desktop's loop runs it.
bool step() {
    Host_AdvanceVirtualClock((uint32_t)kFrameMs);
    return game_loop_step() && !quit;
}

void frame() {
    const double now = emscripten_get_now();
    // Without the focus only the pause menu runs (game/game.h).
    if (hidden || ended || !game_frames_run()) {
        last_call = now;
        return;
    }
    owed += now - last_call;
    last_call = now;
    if (owed > kMostOwed) owed = kMostOwed;
    while (owed >= kFrameMs) {
        owed -= kFrameMs;
        if (!step()) {
            end_game();
            return;
        }
    }
    save_settings_when_changed();
    EM_ASM({ Module.webAfterFrames(); });
}

}  // namespace

extern "C" {

// The page is hidden (1) or shown again (0).  Hiding pauses a game being
// played, as the back action does.  A playback (the attract mode's too)
// cannot be paused: it only stops while no frames run, and goes on when
// the page is shown again.
// The page lost (0) or regained (1) the focus: a game being played pauses,
// with its pause menu shown; a playback, the attract mode and the menus
// wait.  Nothing resumes when the focus comes back.
EMSCRIPTEN_KEEPALIVE void web_set_focus(int focused) {
    if (ended) return;
    game_set_focus(focused != 0);
    last_call = emscripten_get_now();
    owed = 0.0;
}

EMSCRIPTEN_KEEPALIVE void web_set_hidden(int h) {
    hidden = h != 0;
    if (hidden && !ended && GameState == STATE_PLAYING && !paused && GlobalState.playMode != 2) game_set_pause(1);
    last_call = emscripten_get_now();
    owed = 0.0;
}

// Slot -1 is a replay that is not the player's (a public table's game,
// watched from the page): its file lives outside the player's folder, so
// that watching overwrites none of their slots and nothing of it is kept.
constexpr int kWatchSlot = -1;
static const char kWatchFile[] = "/tmp/watched-replay";

static bool replay_path(int slot, char* out, size_t size) {
    if (slot == kWatchSlot) return std::snprintf(out, size, "%s", kWatchFile) > 0;
    if (slot < 0 || slot > 9) return false;
    std::snprintf(out, size, "replay%d", slot);
    return true;
}

// Stores a replay file into slot 0..9 (or -1, above) when it is one: a
// whole header of a game the game has.  Returns 0, writing nothing, when it
// is not.
EMSCRIPTEN_KEEPALIVE int web_store_replay(const unsigned char* data, int size, int slot) {
    ReplayHeader header;
    char name[32];
    if (!replay_path(slot, name, sizeof name) || size < (int)sizeof header) return 0;
    std::memcpy(&header, data, sizeof header);
    if (!ReplayHeaderPlayable(header)) return 0;
    FILE* f = std::fopen(name, "wb");
    if (!f) return 0;
    const bool ok = std::fwrite(data, 1, (size_t)size, f) == (size_t)size;
    if (std::fclose(f) != 0 || !ok) return 0;
    // The main menu's "Replay Game" row shows the slot the file went to.
    if (slot >= 0) PlaybackSlot = slot;
    return 1;
}

// Plays the replay in slot 0..9 (or -1) from a menu, as the main menu's
// replay row starts one: a frame whose logic starts the playback, its
// drawing after.  Returns 1 when the playback started.
EMSCRIPTEN_KEEPALIVE int web_play_replay(int slot) {
    char name[32];
    if (ended || !replay_path(slot, name, sizeof name) || !in_menu(GameState)) return 0;
    std::snprintf(replay_filename, sizeof replay_filename, "%s", name);
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    paused = 0;
    pauseFrame = 0;
    Host_AdvanceVirtualClock((uint32_t)kFrameMs);
    lastFrameTicks = (int)Host_GetTicks();
    SDL_Flip(screenBufferH);
    HostSampleInput();
    if (!HostStartPlayback()) return 0;
    if (GameState != STATE_STARTING) game_draw();
    return 1;
}

// For the page and its test: the GameState number, the pause and the
// effects volume.
EMSCRIPTEN_KEEPALIVE int web_game_state() { return GameState; }
EMSCRIPTEN_KEEPALIVE int web_paused() { return paused; }
EMSCRIPTEN_KEEPALIVE int web_effects_volume() { return GlobalState.sfxVolume; }

// The key legend the page shows beside the game, one "what: keys" line
// each, from the control map in force and the menu keys (the Controls
// screen's own table).
EMSCRIPTEN_KEEPALIVE const char* web_key_legend() {
    static std::string legend;
    legend = KeyLegendText();
    return legend.c_str();
}

// After "Exit" or "Quit": starts the game again from its title, as a new
// start of the program would, without reloading the page.  Returns 1 when
// it started.
EMSCRIPTEN_KEEPALIVE int web_restart() {
    if (!ended) return 0;
    quit = 0;
    paused = 0;
    pauseFrame = 0;
    if (!start()) return 0;
    emscripten_set_main_loop(frame, 0, 0);
    return 1;
}

// The whole frame's time in the page, for comparing with the native
// benchmark of the same frame (BM_FramePlayFullPool): an Arcade game with
// thrust held and the particle pool kept full, `frames` frames of logic and
// drawing, each shown on the canvas.  Returns the mean milliseconds per
// frame.  It plays with scripted controls: reload the page afterwards.
EMSCRIPTEN_KEEPALIVE double web_bench(int frames) {
    auto fill_pool = [] {
        while (nGrain < kMaxParticles - 125) Start_Particle_Explosion(PK_FADE, 3, 200, 160, 120, 0, 0, 125);
    };
    Host_UseScriptedInput();
    HostStartArcadeGame();
    Host_SetScriptedKey(SDLK_x, true);
    fill_pool();
    double spent = 0.0;
    for (int i = 0; i < frames; ++i) {
        if (GameState != STATE_PLAYING || nGrain < kMaxParticles - 256) {
            if (GameState != STATE_PLAYING) HostStartArcadeGame();
            fill_pool();
        }
        const double start = emscripten_get_now();
        Host_AdvanceVirtualClock((uint32_t)kFrameMs);
        game_advance();
        spent += emscripten_get_now() - start;
    }
    return frames > 0 ? spent / frames : 0.0;
}

}  // extern "C"

int main() {
    SetDataDir("/data");
    if (chdir("/player") != 0) {
        std::printf("No player's folder.\n");
        return 1;
    }
    if (!start()) return 1;
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
