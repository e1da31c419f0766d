/*
 * Logs the game's global state as text lines, one whenever the key built from it differs from the
 * last key written. AfterFrame compares and Final writes regardless; both store the key in last_
 * before calling Write, which prints it from there.
 */
#include "sim_log.h"

#include <cstring>

#include "core/state.h"
#include "records/replay.h"

// Everything whose change starts a line: the frame loop's state and the
// player's own settings, as they stand in memory.
std::string StateLog::Key() const {
    const GlobalStateRecord& g = GlobalState;
    char key[256];
    std::snprintf(key, sizeof key, "state=%d mode=%d paused=%d quit=%d gameMode=%d skill=%d slot=%d sfx=%d music=%d name=",
                  GameState, g.playMode, paused, quit, g.gameMode, g.skillLevel, g.recordSlot, g.sfxVolume,
                  g.musicVolume);
    std::string line = key;
    static const char hex[] = "0123456789abcdef";
    // The whole array goes in as hex, bytes after the name's end included, so blanks or odd
    // characters cannot break the line: 'A' becomes "41".
    for (size_t i = 0; i < sizeof g.playerName; ++i) {
        const unsigned char c = (unsigned char)g.playerName[i];
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    return line;
}

void StateLog::Write(long frame, long traced) {
    const GlobalStateRecord& g = GlobalState;
    std::fprintf(out_, "frame=%ld %s traced=%ld score=%u height=%d lives=%d", frame, last_.c_str(), traced, g.score,
                 g.linesClimbed, g.lives);
    if (g.playMode == 2) {
        // The replay being played and the result its header promises.
        ReplayHeader h;
        // Zeroed so that the fields printed below have defined values even if the header is not
        // read.
        std::memset(&h, 0, sizeof h);
        const int whole = ReplayReadHeader(replay_filename, &h);
        std::fprintf(out_, " file=%s header=%d recordedScore=%u recordedHeight=%d", replay_filename, whole, h.score,
                     h.height);
    }
    std::fprintf(out_, "\n");
}

void StateLog::AfterFrame(long frame, long traced) {
    if (!out_) return;
    std::string key = Key();
    // last_ starts empty and a key never is, so the first frame always gets a line.
    if (key == last_) return;
    last_ = key;
    Write(frame, traced);
}

void StateLog::Final(long frame, long traced) {
    if (!out_) return;
    last_ = Key();
    std::fprintf(out_, "end ");
    Write(frame, traced);
}
