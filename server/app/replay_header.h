// What the server reads from an uploaded replay before it stores it: the
// game's own 52-byte header (records/replay.h), checked with the game's own
// rules, so that an upload that could never be played, or that would be
// played under physics of the player's own choosing, is refused at once and
// the name it claims is known for the name check.  And what makes two
// uploads the same game, whatever their unchecked bytes.
#pragma once

#include <cstdint>
#include <string>

namespace server {

struct UploadHeader {
    bool ok = false;
    std::string error;  // why not, one line, when !ok
    int mode = 0;       // 1..3
    int skill = 0;      // 0..1
    std::string name;   // the header's name up to its first zero byte
    uint32_t seed = 0;  // the game's seed (a daily game's tells its day: core/daily.h)
};

// Refuses (ok false, error one line) a header shorter than the game's, one
// that names no game mode and skill, a name the game's keyboard cannot
// type, holds no letter, and physics words (the ship's and the particles'
// gravity) other than a fresh settings file's: "non-standard physics".
UploadHeader ReadUploadHeader(const std::string& bytes);

// The game a replay plays, as lower-case hex SHA-256 over what decides its
// play: seed, mode, skill, the four physics words and the input stream as
// the ship reads it (count-0 pairs skipped, input bits the flight never
// reads cleared, runs of equal input merged, nothing after the last pair
// with a count).  The format word, the reserved word, the score, height and
// name, the padding and whatever follows the last pair do not count, so a
// copy renamed or with such bytes changed is the same game.  bytes must
// hold a whole header (ReadUploadHeader).
std::string GameKey(const std::string& bytes);

// "classic", "arcade", "adrenaline" for modes 1..3; "easy", "hard" for
// skills 0..1; null for anything else.
const char* ModeWord(int mode);
const char* SkillWord(int skill);
int ModeFromWord(const std::string& word);   // 0 when unknown
int SkillFromWord(const std::string& word);  // -1 when unknown

}  // namespace server
