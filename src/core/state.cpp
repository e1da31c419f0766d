#include "core/state.h"

#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/safe_file.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the settings and replay files are stored in the host's byte order; this build expects little-endian"
#endif

GlobalStateRecord GlobalState;
int GameState = 0;
int CurrentGameMenu = 9;
int CurrentMenuSelection = 0;
int quit = 0;
int paused = 0;

void Settings_Defaults(GlobalStateRecord* rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->sfxVolume = 64;
    rec->musicVolume = 64;
    rec->maxSpeed = FloatToFixed(1.5f);
    rec->particleGravityY = 2621;  // about 0.04 pixel per frame per frame
    rec->shipGravityY = 3276;      // about 0.05
}

namespace {

// Puts a field back to its default when it lies outside [lo, hi].
template <typename T>
void keep_in_range(T* field, long lo, long hi, T fallback) {
    if (*field < lo || *field > hi) *field = fallback;
}

}  // namespace

void Settings_Sanitise(GlobalStateRecord* rec) {
    if (std::memchr(rec->playerName, 0, sizeof rec->playerName) == nullptr)
        rec->playerName[sizeof rec->playerName - 1] = 0;
    if (rec->thrustColourRange > 7) rec->thrustColourRange = 0;

    // Fields that pick tables, file names, volumes or what the HUD draws: a
    // file from a broken disk or another version must not hand them values
    // the game never produces.  Out-of-range ones fall back to the defaults;
    // the game's own values (a level reached, lives left) all pass.
    GlobalStateRecord def;
    Settings_Defaults(&def);
    keep_in_range(&rec->skillLevel, 0, 1, def.skillLevel);
    keep_in_range(&rec->sfxVolume, 0, 128, def.sfxVolume);
    keep_in_range(&rec->musicVolume, 0, 128, def.musicVolume);
    keep_in_range(&rec->recordSlot, 0, 9, def.recordSlot);
    keep_in_range(&rec->gameMode, 0, 3, def.gameMode);
    keep_in_range(&rec->playMode, 0, 2, def.playMode);
    if (rec->specialMode != 0 && rec->specialMode != 2) rec->specialMode = def.specialMode;
    keep_in_range(&rec->specialCharges, 0, 3, def.specialCharges);
    keep_in_range(&rec->lives, 0, 3, def.lives);
    keep_in_range(&rec->level, 0, kSettingsMaxLevel, def.level);
}

int Settings_Load(GlobalStateRecord* rec, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        Settings_Defaults(rec);
        return 0;
    }
    std::memset(rec, 0, sizeof *rec);
    size_t got = std::fread(rec, 1, kSettingsSize, f);
    (void)got;  // a short file fills the record only as far as it goes
    std::fclose(f);
    Settings_Sanitise(rec);
    return 1;
}

int Settings_Save(const GlobalStateRecord* rec, const char* path) {
    return WriteFileAtomically(path, rec, kSettingsSize) ? 1 : 0;
}
