// The settings loader on any bytes as Velkaris.cfg: the loaded record must
// hold every checked field within its range and draw as HUD text.  (Saving is
// left out: its sync() per input would slow the run and the whole machine.)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/state.h"
#include "fuzz_support.h"
#include "screens/hud.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFile("Velkaris.cfg", data, size);
    GlobalStateRecord rec;
    Settings_Load(&rec, "Velkaris.cfg");
    bool ok = std::memchr(rec.playerName, 0, sizeof rec.playerName) != nullptr &&
              rec.thrustColourRange <= 7 && (rec.skillLevel == 0 || rec.skillLevel == 1) &&
              rec.sfxVolume >= 0 && rec.sfxVolume <= 128 && rec.musicVolume >= 0 &&
              rec.musicVolume <= 128 && rec.recordSlot >= 0 && rec.recordSlot <= 9 &&
              rec.gameMode >= 0 && rec.gameMode <= 3 && rec.playMode >= 0 && rec.playMode <= 2 &&
              (rec.specialMode == 0 || rec.specialMode == 2) && rec.specialCharges >= 0 &&
              rec.specialCharges <= 3 && rec.lives >= 0 && rec.lives <= 3 && rec.level >= 0 &&
              rec.level <= kSettingsMaxLevel;
    if (!ok) std::abort();
    HudField fields[kHudMaxFields];
    HudFields(rec, fields);
    return 0;
}
