#include "replay_header.h"

#include <cstring>
#include <stdexcept>

#include "core/state.h"
#include "records/replay.h"
#include "ship/input.h"
#include "sim_verify.h"
#include "storage/store.h"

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
    if (!store::ValidName(out.name)) {
        out.error = "bad name: the name holds no letter";
        return out;
    }
    // The physics a game is played under are the player's own settings,
    // recorded into the replay and given back to the game by its playback:
    // only games under a fresh settings file's physics are ranked.
    GlobalStateRecord standard;
    Settings_Defaults(&standard);
    if (h.particleGravityX != standard.particleGravityX || h.particleGravityY != standard.particleGravityY ||
        h.shipGravityX != standard.shipGravityX || h.shipGravityY != standard.shipGravityY) {
        out.error = "non-standard physics";
        return out;
    }
    out.ok = true;
    out.mode = h.gameMode;
    out.skill = h.skillLevel;
    out.seed = h.seed;
    return out;
}

namespace {

// The input byte as the flight reads it (ship/flight.cpp, playback_input):
// right wins over left, fast counts only with a turn, and no other bits
// are looked at.
uint8_t InputAsRead(uint8_t in) {
    uint8_t m = in & (INPUT_THRUST | INPUT_TURN_LEFT | INPUT_TURN_RIGHT | INPUT_TURN_FAST | INPUT_SPECIAL);
    if (m & INPUT_TURN_RIGHT) m &= (uint8_t)~INPUT_TURN_LEFT;
    if (!(m & (INPUT_TURN_LEFT | INPUT_TURN_RIGHT))) m &= (uint8_t)~INPUT_TURN_FAST;
    return m;
}

void PutWord(std::string* out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back((char)(v >> (8 * i)));
}

}  // namespace

std::string GameKey(const std::string& bytes) {
    if (bytes.size() < (size_t)kReplayHeaderSize) throw std::invalid_argument("shorter than a replay header");
    ReplayHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    std::string canon;
    for (uint32_t w : {h.seed, (uint32_t)h.gameMode, (uint32_t)h.skillLevel, (uint32_t)h.particleGravityX,
                       (uint32_t)h.particleGravityY, (uint32_t)h.shipGravityX, (uint32_t)h.shipGravityY})
        PutWord(&canon, w, 4);
    // Pairs follow the header; the playback reads whole blocks and a short
    // last block reads as zeros past its end, so a lone count byte at the
    // end has input 0.
    uint64_t run = 0;
    uint8_t input = 0;
    for (size_t at = kReplayHeaderSize; at < bytes.size(); at += 2) {
        const uint8_t count = (uint8_t)bytes[at];
        if (count == 0) continue;
        const uint8_t in = InputAsRead(at + 1 < bytes.size() ? (uint8_t)bytes[at + 1] : 0);
        if (run > 0 && in == input) {
            run += count;
            continue;
        }
        if (run > 0) {
            PutWord(&canon, run, 8);
            canon.push_back((char)input);
        }
        run = count;
        input = in;
    }
    if (run > 0) {
        PutWord(&canon, run, 8);
        canon.push_back((char)input);
    }
    return store::Sha256Hex(canon);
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
