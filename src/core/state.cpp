#include "core/state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/fixed.h"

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

void Settings_Sanitise(GlobalStateRecord* rec) {
    if (std::memchr(rec->playerName, 0, sizeof rec->playerName) == nullptr)
        rec->playerName[sizeof rec->playerName - 1] = 0;
    if (rec->thrustColourRange > 7) rec->thrustColourRange = 0;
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
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 0;
    bool ok = std::fwrite(rec, 1, kSettingsSize, f) == (size_t)kSettingsSize;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    sync();
    return 1;
}
