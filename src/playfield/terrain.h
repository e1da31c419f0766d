// The level maps: 160 × 240 pictures in the screen's 16-bit format in which
// every non-zero pixel is rock.  The current map is the one being flown
// through; the next map continues the landscape above it.
#pragma once

#include <cstdint>

constexpr int kMapWidth = 160;
constexpr int kMapHeight = 240;
constexpr int kMapPixels = kMapWidth * kMapHeight;

extern uint16_t Level1[kMapPixels];
extern uint16_t Level2[kMapPixels];
extern uint16_t* pCurrentLevel;
extern uint16_t* pNextLevel;
// Level number the next map was generated with (the current one has one less).
extern int32_t CurrentLevel;
extern uint16_t terrainEdgeColour;
extern uint16_t terrainFillColour;

// Fills one map with the blocks of level L (and, with a level script
// loaded, picks new colours first).
void GenerateLevelMap(int L, uint16_t* map);
// Resets the scroll position and generates both maps starting at level L;
// GameState becomes STATE_PLAYING.
void InitLevelMaps(int L);
