// What the server reads from an uploaded replay before it stores it: the
// game's own 52-byte header (records/replay.h), checked with the game's own
// rules, so that an upload that could never be played is refused at once
// and the name it claims is known for the name check.
#pragma once

#include <string>

namespace server {

struct UploadHeader {
    bool ok = false;
    std::string error;  // why not, one line, when !ok
    int mode = 0;       // 1..3
    int skill = 0;      // 0..1
    std::string name;   // the header's name up to its first zero byte
};

UploadHeader ReadUploadHeader(const std::string& bytes);

// "classic", "arcade", "adrenaline" for modes 1..3; "easy", "hard" for
// skills 0..1; null for anything else.
const char* ModeWord(int mode);
const char* SkillWord(int skill);
int ModeFromWord(const std::string& word);   // 0 when unknown
int SkillFromWord(const std::string& word);  // -1 when unknown

}  // namespace server
