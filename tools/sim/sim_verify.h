// velkaris-sim verify: plays one replay headless from its game start to its
// game over and compares the result with the one the replay recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/replay.h"
#include "sim_trace.h"

struct ReplayInfo {
    ReplayHeader header;
    long recordedFrames;  // the sum of the stored pairs' counts
};

// Reads a replay's header and counts its frames.  False, with a message,
// for a file that is missing, unreadable, shorter than its header, or whose
// mode or skill no game has.
bool ReadReplayInfo(const std::string& path, ReplayInfo* out, std::string* error);

struct PlayResult {
    long frames;  // frames of play (logic steps of the flight model)
    long steps;   // every frame run, the start frame and life-lost ones too
    uint32_t score;
    int32_t height;
};

// Plays the replay at path in the started-up game: a menu frame whose logic
// step starts the playback, as the main menu's replay row does, with that
// frame's drawing following, then whole frames until the game is over.
// With full every frame draws its picture as the game does; otherwise the
// frames skip the work that only makes pixels.  With full, `picture` (when
// given) is called whenever a frame has drawn its picture: the start frame's
// first, then every frame's, the game-over screen last.  Returns false when
// the playback was refused.  A positive max_steps stops the run after that
// many frames even when the game goes on (the playback is left open).
bool PlayReplay(const std::string& path, bool full, FrameTracer* tracer, PlayResult* out,
                const std::function<void()>& picture = {}, long max_steps = 0);
