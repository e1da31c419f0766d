#include "sim_verify.h"

#include <SDL.h>
#include <cstdio>

#include "core/state.h"
#include "game/game.h"
#include "screens/playback.h"
#include "ship/input.h"

bool ReadReplayInfo(const std::string& path, ReplayInfo* out, std::string* error) {
    // The header and the file's size are checked before any block is read,
    // so a device or a file of any size is refused at once.
    if (const char* why = ReplayCheckFile(path.c_str(), &out->header)) {
        *error = path + ": " + why;
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fseek(f, kReplayHeaderSize, SEEK_SET) != 0) {
        if (f) std::fclose(f);
        *error = "cannot read " + path;
        return false;
    }
    // The frames as a playback reads them: block by block, the unread end of
    // a short block as zero bytes (so a lone last count byte is a pair with
    // input 0), count-0 pairs skipped.  The check above bounds the loop.
    out->recordedFrames = 0;
    unsigned char block[kReplayBlockSize];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        for (size_t i = 0; i < got; i += 2) out->recordedFrames += block[i];
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path;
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
