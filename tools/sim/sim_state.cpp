#include "sim_state.h"

#include <cstdint>

#include "core/game.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/levelscript.h"
#include "playfield/water.h"
#include "screens/menu_state.h"

static void hex_bytes(FILE* out, const char* name, const uint8_t* bytes, int n) {
    std::fprintf(out, "%s ", name);
    for (int i = 0; i < n; ++i) std::fprintf(out, "%02x", bytes[i]);
    std::fprintf(out, "\n");
}

void WriteSimState(FILE* out, long frames) {
    const GlobalStateRecord& g = GlobalState;
    std::fprintf(out, "frames %ld\n", frames);
    std::fprintf(out, "GameState %d\n", GameState);
    std::fprintf(out, "CurrentGameMenu %d\n", CurrentGameMenu);
    std::fprintf(out, "CurrentMenuSelection %d\n", CurrentMenuSelection);

    std::fprintf(out, "linesClimbed %d\n", g.linesClimbed);
    std::fprintf(out, "level %d\n", g.level);
    std::fprintf(out, "timeLeft %d\n", g.timeLeft);
    std::fprintf(out, "lives %d\n", g.lives);
    hex_bytes(out, "reserved16", g.reserved16, sizeof g.reserved16);
    std::fprintf(out, "score %u\n", g.score);
    std::fprintf(out, "gameMode %d\n", g.gameMode);
    std::fprintf(out, "thrustColourRange %u\n", g.thrustColourRange);
    std::fprintf(out, "shipColour %d\n", g.shipColour);
    std::fprintf(out, "skillLevel %d\n", g.skillLevel);
    std::fprintf(out, "sfxVolume %d\n", g.sfxVolume);
    std::fprintf(out, "musicVolume %d\n", g.musicVolume);
    std::fprintf(out, "playMode %d\n", g.playMode);
    std::fprintf(out, "recordSlot %d\n", g.recordSlot);
    std::fprintf(out, "maxSpeed %d\n", g.maxSpeed);
    std::fprintf(out, "playerName %.12s\n", g.playerName);
    std::fprintf(out, "particleGravityX %d\n", g.particleGravityX);
    std::fprintf(out, "particleGravityY %d\n", g.particleGravityY);
    std::fprintf(out, "shipGravityX %d\n", g.shipGravityX);
    std::fprintf(out, "shipGravityY %d\n", g.shipGravityY);
    hex_bytes(out, "reserved92", g.reserved92, sizeof g.reserved92);
    std::fprintf(out, "reserved120 %d\n", g.reserved120);
    std::fprintf(out, "specialMode %d\n", g.specialMode);
    std::fprintf(out, "specialCharges %d\n", g.specialCharges);

    std::fprintf(out, "backgroundNumber %d\n", backgroundNumber);
    std::fprintf(out, "waveCheck %d\n", waveCheck);
    std::fprintf(out, "NumBackLevels %d\n", NumBackLevels);
}
