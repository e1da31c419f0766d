// velkaris-sim verify: plays replays headless from their game start to their
// game over and compares each result with the one its replay recorded.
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
// A positive max_frames stops it at the first frame of play past that many
// (the playback is left open too); life-lost frames after the last allowed
// frame of play still run, so a game that ends within the budget ends whole.
bool PlayReplay(const std::string& path, bool full, FrameTracer* tracer, PlayResult* out,
                const std::function<void()>& picture = {}, long max_steps = 0, long max_frames = 0);

// The frames of play a verification allows one replay by default.  The
// rules set no bound: every level passed adds a minute to the timer, so a
// player who keeps climbing plays on.  A million frames is almost seven
// hours of play at 40 frames a second, far beyond any game played so far
// (the levels fill with rock as they rise), and takes well under a minute
// to check.  A replay's pairs can hold far more (255 frames in every two
// bytes, over eight billion in the largest replay), which is why there is a
// budget at all.  (velkaris-sim's usage names this figure.)
constexpr long kDefaultMaxFrames = 1000000;

// Whether a replay holds a whole game that scored what it says.
struct Verdict {
    bool ok = false;
    // Empty when ok; otherwise the first of these that applies:
    // "unreadable"      the file cannot be read as a replay: missing, not a
    //                   regular file, larger than any replay, shorter than
    //                   its header, or unreadable
    // "bad mode"        its game mode is not 1..3
    // "bad skill"       its skill is not 0..1
    // "bad name"        its name holds a character the name keyboard does
    //                   not offer
    // "too long"        its game goes on past the frame budget (or its input
    //                   holds more frames than the budget allows)
    // "cut short"       its game went on past the end of its input: the file
    //                   lost its end, or was never finished
    // "extra input"     its game ended with input left over
    // "score differs"   the replayed score is not the recorded one
    // "height differs"  the replayed height is not the recorded one
    std::string reason;
    // From the header, once it has been read whole.
    int mode = 0, skill = 0;
    std::string name;
    // The game as replayed: 0 when it was not played.
    long score = 0, height = 0, frames = 0;
};

// What the command line shows of a judgement besides the verdict.
struct JudgeDetails {
    bool full = false;              // in: draw every picture as the game does
    FrameTracer* tracer = nullptr;  // in: traces the frames of play, or null
    std::string error;              // out: why the file is unreadable
    bool read = false;              // out: info holds the header and frames
    ReplayInfo info{};
    bool played = false;            // out: result holds the playback's end
    PlayResult result{};
    double seconds = 0;             // out: the playback's time
};

// Judges the replay at path in the started-up game (game_startup has run,
// the folder is the game's).  The first call keeps the state start-up left
// behind, so it must come before any frame runs; every later one puts that
// state back before it plays, so each replay is judged exactly as in a
// process of its own, whatever was played (or cut off by the budget) before
// it.  Nothing is written in the game's folder.
Verdict JudgeReplay(const std::string& path, long max_frames = kDefaultMaxFrames, JudgeDetails* details = nullptr);

// True when every character of the name (its 8 bytes up to the first zero)
// is one the name keyboard types.
bool NameFromKeyboard(const char (&name)[8]);
