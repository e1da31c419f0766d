#include "replay_header.h"

#include <cstring>

#include "records/replay.h"
#include "sim_verify.h"

namespace server {

UploadHeader ReadUploadHeader(const std::string& bytes) {
    UploadHeader out;
    if (bytes.size() < (size_t)kReplayHeaderSize) {
        out.error = "not a replay: shorter than a replay header";
        return out;
    }
    // The header is the game's struct as the recorder writes it, read the
    // way the game reads it (a copy of its bytes).
    ReplayHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (!ReplayHeaderPlayable(h)) {
        out.error = "not a replay: it names no game mode and skill";
        return out;
    }
    if (!NameFromKeyboard(h.name)) {
        out.error = "bad name: the name holds a character the game's name keyboard does not offer";
        return out;
    }
    out.name.assign(h.name, strnlen(h.name, sizeof h.name));
    if (out.name.empty()) {
        out.error = "bad name: the replay has no player name";
        return out;
    }
    out.ok = true;
    out.mode = h.gameMode;
    out.skill = h.skillLevel;
    return out;
}

const char* ModeWord(int mode) {
    switch (mode) {
        case 1: return "classic";
        case 2: return "arcade";
        case 3: return "adrenaline";
        default: return nullptr;
    }
}

const char* SkillWord(int skill) {
    switch (skill) {
        case 0: return "easy";
        case 1: return "hard";
        default: return nullptr;
    }
}

int ModeFromWord(const std::string& word) {
    for (int m = 1; m <= 3; ++m)
        if (word == ModeWord(m)) return m;
    return 0;
}

int SkillFromWord(const std::string& word) {
    for (int s = 0; s <= 1; ++s)
        if (word == SkillWord(s)) return s;
    return -1;
}

}  // namespace server
