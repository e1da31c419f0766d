// The level maps: 160 × 240 pictures in the screen's 16-bit format in which
// every non-zero pixel is rock.  The current map is the one being flown
// through; the next map continues the landscape above it.
#pragma once

#include <cstdint>

constexpr int kMapWidth = 160;
constexpr int kMapHeight = 240;
constexpr int kMapPixels = kMapWidth * kMapHeight;
// Rows of the empty start area of a first-level map (and of every restart).
constexpr int kStartAreaTop = 190;
constexpr int kStartAreaBottom = 238;

extern uint16_t Level1[kMapPixels];
extern uint16_t Level2[kMapPixels];
extern uint16_t* pCurrentLevel;
extern uint16_t* pNextLevel;
// Level number the next map was generated with (the current one has one less).
extern int32_t CurrentLevel;
extern uint16_t terrainEdgeColour;
extern uint16_t terrainFillColour;

// Fills one map with the blocks of level L (and, with a level script
// loaded, picks new colours first).  Blocks per pass: 10 × L in Classic and
// Arcade, 4 × L in Adrenaline; every block takes four Prange2 draws.
void GenerateLevelMap(int L, uint16_t* map);
// Draws one outlined block: rows y .. y + h - 1, columns x .. x + w - 1;
// the first and last rows and columns are the edge colour, the inside the
// fill colour.  Parts outside the map are left out.
void DrawTerrainBlock(uint16_t* map, int x, int y, int w, int h, uint16_t edge, uint16_t fill);
