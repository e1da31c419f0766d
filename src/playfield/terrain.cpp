#include "playfield/terrain.h"

#include <cstring>

#include "core/random.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/levelscript.h"

uint16_t Level1[kMapPixels];
uint16_t Level2[kMapPixels];
uint16_t* pCurrentLevel = Level1;
uint16_t* pNextLevel = Level2;
int32_t CurrentLevel = 0;
uint16_t terrainEdgeColour = 0;
uint16_t terrainFillColour = 0;

// Picks the level's terrain pair, thrust ramp and ship colour from the
// loaded level script.  A script without a colour pair or without a ship
// colour (an empty list or one that failed to load) offers nothing to choose
// from: the previous colours stay and no draw is made at all.
static void choose_level_colours() {
    const LevelScript& s = ObjBack;
    if (s.numColourPairs < 1 || s.numShipColours < 1 || !s.edgeColours || !s.fillColours ||
        !s.shipColourList)
        return;
    int i = range2(0, s.numColourPairs - 1);
    GlobalState.thrustColourRange = (uint16_t)range2(0, 7);
    int j = range2(0, s.numShipColours - 1);
    GlobalState.shipColour = (int16_t)s.shipColourList[j];
    terrainEdgeColour = s.edgeColours[i];
    terrainFillColour = s.fillColours[i];
}

void DrawTerrainBlock(uint16_t* map, int x, int y, int w, int h, uint16_t edge, uint16_t fill) {
    const int lastRow = y + h - 1;
    const int lastCol = x + w - 1;
    for (int row = y; row <= lastRow; ++row) {
        if (row < 0 || row >= kMapHeight) continue;
        uint16_t* line = map + row * kMapWidth;
        const bool outline = row == y || row == lastRow;
        for (int col = x; col <= lastCol; ++col) {
            if (col < 0 || col >= kMapWidth) continue;
            line[col] = (outline || col == x || col == lastCol) ? edge : fill;
        }
    }
}

// One pass of n blocks.  The four draws of a block are made in the order
// x, y, width, height, and the block is drawn before the next one is drawn.
static void draw_block_pass(uint16_t* map, int n, int wLo, int wHi, int hLo, int hHi) {
    for (int b = 0; b < n; ++b) {
        int x = Prange2(0, kMapWidth);
        int y = Prange2(0, kMapHeight);
        int w = Prange2(wLo, wHi);
        int h = Prange2(hLo, hHi);
        DrawTerrainBlock(map, x, y, w, h, terrainEdgeColour, terrainFillColour);
    }
}

void GenerateLevelMap(int L, uint16_t* map) {
    if (backgroundNumber >= 2) choose_level_colours();

    std::memset(map, 0, kMapPixels * sizeof(uint16_t));

    const int n = (GlobalState.gameMode == 3 ? 4 : 10) * L;
    if (n > 0) {
        // Wide, flat blocks first, then narrow, tall ones.
        draw_block_pass(map, n, 2, 2 * L + 30, 2, 2 * L + 6);
        draw_block_pass(map, n, 2, 2 * L + 6, 2, 2 * L + 30);
    }

    for (int col = 0; col < kMapWidth; ++col) {
        map[col] = terrainEdgeColour;
        map[(kMapHeight - 1) * kMapWidth + col] = terrainEdgeColour;
    }

    // The first level keeps an empty start area around the ship's starting
    // position; the bottom border stays.
    if (L == 1) std::memset(map + kStartAreaTop * kMapWidth, 0,
                            (kStartAreaBottom - kStartAreaTop + 1) * kMapWidth * sizeof(uint16_t));
}
