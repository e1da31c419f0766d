#include "sim_verify.h"

#include <SDL.h>
#include <cstdio>

#include "core/state.h"
#include "game/game.h"
#include "screens/playback.h"
#include "ship/input.h"

bool ReadReplayInfo(const std::string& path, ReplayInfo* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    const bool whole = std::fread(&out->header, 1, sizeof out->header, f) == sizeof out->header;
    out->recordedFrames = 0;
    unsigned char pair[2];
    while (whole && std::fread(pair, 1, 2, f) == 2) out->recordedFrames += pair[0];
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (!whole || failed) {
        *error = path + ": cannot read a whole replay header";
        return false;
    }
    if (!ReplayHeaderPlayable(out->header)) {
        *error = path + ": not a replay (game mode " + std::to_string(out->header.gameMode) + ", skill " +
                 std::to_string(out->header.skillLevel) + ")";
        return false;
    }
    return true;
}

bool PlayReplay(const std::string& path, bool full, FrameTracer* tracer, PlayResult* out,
                const std::function<void()>& picture, long max_steps) {
    const bool pictures = full && picture;
    if (path.size() >= sizeof replay_filename) return false;
    std::snprintf(replay_filename, sizeof replay_filename, "%s", path.c_str());

    // The start frame: the main menu's logic step samples the controls and
    // starts the playback, which ends that logic step; the frame's drawing
    // follows and leaves the ship's outline that the first thrust leaves from.
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    paused = 0;
    pauseFrame = 0;
    if (full) SDL_Flip(screenBufferH);
    HostSampleInput();
    if (!HostStartPlayback()) return false;
    if (GameState != STATE_STARTING) full ? game_draw() : game_draw_unseen();
    if (pictures) picture();

    out->frames = 0;
    out->steps = 1;
    while ((GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST) &&
           (max_steps <= 0 || out->steps < max_steps)) {
        const bool play = GameState == STATE_PLAYING && !paused;
        if (tracer) tracer->Before();
        full ? (void)game_advance() : game_advance_unseen();
        if (tracer) tracer->After();
        if (pictures) picture();
        if (play) ++out->frames;
        ++out->steps;
    }
    out->score = GlobalState.score;
    out->height = GlobalState.linesClimbed;
    return true;
}
