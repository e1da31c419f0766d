/*
 * Dumps the program's global state as text, so that two runs can be compared line by line. The
 * writer takes only the stream and a frame count from its caller and reads everything else
 * straight from globals of the game, sound, playfield, ship, records and screen modules. It
 * changes none of them, so the output shows the moment of the call. Lines come in a fixed order
 * with no conditions, and byte arrays go through a small hex helper to stay on one line each.
 */
#include "sim_state.h"

#include <cstdint>

#include "audio/sound.h"
#include "game/game.h"
#include "core/state.h"
#include "particles/pool.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/levelscript.h"
#include "playfield/terrain.h"
#include "playfield/water.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "screens/menus.h"
#include "screens/name_entry.h"
#include "screens/overlays.h"
#include "core/state.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"

// Writes two lower-case digits per byte in memory order, with no separators: the bytes 0x0a, 0xff
// give "0aff". The zero padding keeps the width at 2 * n digits, so a digit's position tells which
// byte it belongs to. With n at 0 the line is just the name and a space.
static void hex_bytes(FILE* out, const char* name, const uint8_t* bytes, int n) {
    std::fprintf(out, "%s ", name);
    for (int i = 0; i < n; ++i) std::fprintf(out, "%02x", bytes[i]);
    std::fprintf(out, "\n");
}

void WriteSimState(FILE* out, long frames) {
    // A reference, not a copy: the fields are read from the live record as each line is printed.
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
    // Printed as unsigned; %d would show a score above 2147483647 as negative.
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
    // The precision stops the read after 12 bytes even if no terminating zero comes first; a
    // shorter name ends at its zero, and an empty one leaves nothing after the space.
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

    std::fprintf(out, "CurrentLine %d\n", CurrentLine);
    std::fprintf(out, "CurrentLevel %d\n", CurrentLevel);
    std::fprintf(out, "nGrain %d\n", nGrain);
    std::fprintf(out, "nFrag %d\n", nFrag);
    std::fprintf(out, "terrainEdgeColour %u\n", terrainEdgeColour);
    std::fprintf(out, "terrainFillColour %u\n", terrainFillColour);

    // The ship's fields are written without a "ship." prefix, so a new line needs a name not used
    // elsewhere in the output.
    std::fprintf(out, "x %d\n", ship.x);
    std::fprintf(out, "y %d\n", ship.y);
    std::fprintf(out, "heading %d\n", ship.heading);
    std::fprintf(out, "velX %d\n", ship.velX);
    std::fprintf(out, "velY %d\n", ship.velY);
    std::fprintf(out, "FramesLeft %d\n", FramesLeft);
    std::fprintf(out, "HeightToggle %d\n", HeightToggle);
    std::fprintf(out, "gameOverTimer %d\n", gameOverTimer);
    std::fprintf(out, "Console_data %u\n", Console_data);
    std::fprintf(out, "soundEnabled %d\n", soundEnabled);
    std::fprintf(out, "NumMusicFiles %d\n", NumMusicFiles);
    // Only whether music is loaded is written, as 1 or 0: the pointer's own value could differ
    // between otherwise equal runs.
    std::fprintf(out, "musicLoaded %d\n", music != nullptr ? 1 : 0);

    std::fprintf(out, "inputLatch %d\n", inputLatch);
    std::fprintf(out, "attractTimer %d\n", attractTimer);
    std::fprintf(out, "PlaybackSlot %d\n", PlaybackSlot);
    std::fprintf(out, "HighScoreScreenNum %d\n", HighScoreScreenNum);
    std::fprintf(out, "HiNewEntryTable %d\n", HiNewEntryTable);
    std::fprintf(out, "HiNewEntryRow %d\n", HiNewEntryRow);
    std::fprintf(out, "resultHoldFrames %d\n", resultHoldFrames);
    std::fprintf(out, "keyHintFrames %d\n", keyHintFrames);
    std::fprintf(out, "CurrentLetter %d\n", CurrentLetter);
    std::fprintf(out, "nameLength %d\n", nameLength);
    std::fprintf(out, "paused %d\n", paused);
    std::fprintf(out, "pauseLatch %d\n", pauseLatch);
    std::fprintf(out, "quit %d\n", quit);
}
