// The terrain generator: block layout replayed from the Prange2 draws,
// borders, the start area, clipping at the map's edges, the colour choice
// and the initialiser.

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <vector>

#include "core/screen.h"
#include "core/random.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/levelscript.h"
#include "playfield/terrain.h"
#include "support.h"

namespace {

// Position of the top left corner and full size before clipping. A block may reach past the map or
// start just outside it, at x = 160 or y = 240.
struct Block {
    int x, y, w, h;
};

// The blocks of one map, replayed from a freshly seeded generator: two
// passes of n blocks, four draws each in the order x, y, width, height.
std::vector<Block> ReplayBlocks(int L, int blocksPerPass) {
    // The caller seeds the generator first; these draws advance the same global state that
    // GenerateLevelMap uses.
    std::vector<Block> blocks;
    for (int pass = 0; pass < 2; ++pass) {
        for (int b = 0; b < blocksPerPass; ++b) {
            Block k;
            // Each draw has its own statement because their order matters, and C++ leaves the
            // evaluation order of function arguments open.
            k.x = Prange2(0, 160);
            k.y = Prange2(0, 240);
            // The first pass makes wide blocks and the second tall ones. At level 1 the limits are
            // 32 x 8 and then 8 x 32.
            if (pass == 0) {
                k.w = Prange2(2, 2 * L + 30);
                k.h = Prange2(2, 2 * L + 6);
            } else {
                k.w = Prange2(2, 2 * L + 6);
                k.h = Prange2(2, 2 * L + 30);
            }
            blocks.push_back(k);
        }
    }
    return blocks;
}

// An independent rendering of a map from its blocks.
std::vector<uint16_t> RenderMap(const std::vector<Block>& blocks, int L, uint16_t edge, uint16_t fill) {
    std::vector<uint16_t> map(kMapPixels, 0);
    // Blocks are painted in draw order, so a later one covers the outline and interior of an
    // earlier one.
    for (const Block& b : blocks) {
        for (int r = b.y; r < b.y + b.h && r < 240; ++r) {
            for (int c = b.x; c < b.x + b.w && c < 160; ++c) {
                // Uses the full size, not the clipped one: a block at x = 155 with width 10 has
                // its right outline at column 164, so the visible part shows none.
                bool border = r == b.y || r == b.y + b.h - 1 || c == b.x || c == b.x + b.w - 1;
                map[r * 160 + c] = border ? edge : fill;
            }
        }
    }
    // The top and bottom rows are painted after the blocks and so cover them. The clearing for
    // level 1 stops at row 238 and leaves the bottom row in place.
    for (int c = 0; c < 160; ++c) map[c] = map[239 * 160 + c] = edge;
    if (L == 1)
        for (int r = 190; r <= 238; ++r)
            for (int c = 0; c < 160; ++c) map[r * 160 + c] = 0;
    return map;
}

class TerrainTest : public ::testing::Test {
protected:
    // First, so the globals go back after each test.
    testing_support::SavedGlobals saved;

    void SetUp() override {
        // With an empty script and picture 0 the generator keeps the two colours set below, which
        // the expected maps rely on.
        ObjBack = LevelScript{};
        backgroundNumber = 0;
        GlobalState.gameMode = 1;
        terrainEdgeColour = 0xF800;
        terrainFillColour = 0x07E0;
        // Seeds the state behind range2, which is separate from the generator that init_genrand
        // seeds for Prange2.
        rand_seed(100, 200, 300);
    }
    // Generates a map from seed and checks it against the replayed draws;
    // also checks that exactly those draws were consumed.
    void ExpectReplayedLayout(uint32_t seed, int mode, int L, int blocksPerPass) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " mode " << mode << " level " << L);
        GlobalState.gameMode = mode;
        init_genrand(seed);
        std::vector<Block> blocks = ReplayBlocks(L, blocksPerPass);
        // One extra draw marks where the generator stands after the blocks. If GenerateLevelMap
        // used more or fewer draws, the same draw after it would almost surely differ.
        int nextExpected = Prange2(0, 1 << 30);
        std::vector<uint16_t> expected = RenderMap(blocks, L, terrainEdgeColour, terrainFillColour);

        // Filled with a value that is in neither colour nor empty space, so a pixel the generator
        // fails to write is noticed.
        std::vector<uint16_t> map(kMapPixels, 0xABCD);
        init_genrand(seed);
        GenerateLevelMap(L, map.data());
        EXPECT_EQ(Prange2(0, 1 << 30), nextExpected) << "a different number of draws was consumed";
        EXPECT_TRUE(map == expected);
    }
};

TEST_F(TerrainTest, LayoutFollowsTheDrawsInOrderWithTheModesBlockCount) {
    struct Case {
        int mode, level, blocksPerPass;
    };
    // The count per pass grows with the level: 10 per level in modes 1 and 2, 4 per level in mode
    // 3. Level 7 in mode 2 gives 70, level 4 in mode 3 gives 16.
    const Case cases[] = {
        {1, 1, 10}, {2, 1, 10}, {3, 1, 4}, {1, 3, 30}, {3, 4, 16}, {2, 7, 70},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 4242u, 987654321u}) ExpectReplayedLayout(seed, c.mode, c.level, c.blocksPerPass);
}

TEST_F(TerrainTest, BlocksAtTheFarEdgeDrawNothingButConsumeTheirDraws) {
    // Find seeds whose level-1 layout has a block at x = 160 and one at
    // y = 240 (both bounds of the draws are inclusive).
    bool haveX = false, haveY = false;
    for (uint32_t seed = 1; seed < 5000 && !(haveX && haveY); ++seed) {
        init_genrand(seed);
        bool x160 = false, y240 = false;
        for (const Block& b : ReplayBlocks(1, 10)) {
            x160 = x160 || b.x == 160;
            y240 = y240 || b.y == 240;
        }
        // Checks a seed only if it adds a case not yet seen. The replay above has used up draws,
        // which does no harm because ExpectReplayedLayout seeds again.
        if ((x160 && !haveX) || (y240 && !haveY)) {
            ExpectReplayedLayout(seed, 1, 1, 10);
            haveX = haveX || x160;
            haveY = haveY || y240;
        }
    }
    EXPECT_TRUE(haveX);
    EXPECT_TRUE(haveY);
}

TEST_F(TerrainTest, BordersAndTheFirstLevelsStartArea) {
    std::vector<uint16_t> map(kMapPixels);
    for (int L : {1, 2}) {
        SCOPED_TRACE(L);
        init_genrand(77);
        GenerateLevelMap(L, map.data());
        for (int c = 0; c < 160; ++c) {
            EXPECT_EQ(map[c], 0xF800);
            EXPECT_EQ(map[239 * 160 + c], 0xF800);
        }
        int solidInStartArea = 0;
        // Counts the pixels that are not open space in rows 190 to 238; row 239 is left out
        // because it is always border.
        for (int r = 190; r <= 238; ++r)
            for (int c = 0; c < 160; ++c) solidInStartArea += map[r * 160 + c] != 0;
        if (L == 1)
            EXPECT_EQ(solidInStartArea, 0);
        else
            EXPECT_GT(solidInStartArea, 0);  // only the first level clears it
    }
}

TEST_F(TerrainTest, BlockShapeAndCutOffAtTheMapEdges) {
    std::vector<uint16_t> map(kMapPixels, 0);
    const uint16_t E = 1, F = 2;

    // A 4 × 3 block: outline around a two-pixel interior.
    DrawTerrainBlock(map.data(), 10, 20, 4, 3, E, F);
    const uint16_t shape[3][4] = {{E, E, E, E}, {E, F, F, E}, {E, E, E, E}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(map[(20 + r) * 160 + 10 + c], shape[r][c]);
    // The block covers columns 10 to 13 and rows 20 to 22, so these are the first pixels beyond
    // its right and bottom sides.
    EXPECT_EQ(map[20 * 160 + 14], 0);
    EXPECT_EQ(map[23 * 160 + 10], 0);

    // Cut at the right edge: no right outline and nothing wraps into the
    // next row.
    std::fill(map.begin(), map.end(), 0);
    // Covers columns 155 to 164. Without clipping, column 160 of a row would be column 0 of the
    // next, which is why columns 0 to 4 are checked down to row 54, one below the block.
    DrawTerrainBlock(map.data(), 155, 50, 10, 4, E, F);
    for (int c = 155; c < 160; ++c) {
        EXPECT_EQ(map[50 * 160 + c], E);
        EXPECT_EQ(map[51 * 160 + c], c == 155 ? E : F);
        EXPECT_EQ(map[53 * 160 + c], E);
    }
    for (int r = 50; r <= 54; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(map[r * 160 + c], 0) << r << "," << c;

    // Cut at the bottom: rows past 239 are left out.
    std::fill(map.begin(), map.end(), 0);
    // The block runs to row 246, where its bottom outline would be. The last visible rows, 238 and
    // 239, therefore show fill in the middle column.
    DrawTerrainBlock(map.data(), 0, 237, 3, 10, E, F);
    EXPECT_EQ(map[237 * 160 + 1], E);
    EXPECT_EQ(map[238 * 160 + 1], F);
    EXPECT_EQ(map[239 * 160 + 1], F);

    // At x = 160 or y = 240 the block lies wholly outside.
    std::fill(map.begin(), map.end(), 0);
    // Unclipped, the first block would appear at the left side of the following rows and the
    // second would write behind the end of the map.
    DrawTerrainBlock(map.data(), 160, 100, 20, 20, E, F);
    DrawTerrainBlock(map.data(), 30, 240, 20, 20, E, F);
    for (uint16_t p : map) ASSERT_EQ(p, 0);
}

TEST_F(TerrainTest, LevelScriptChoosesColoursWithRange2InOrder) {
    uint16_t edges[3] = {0x1111, 0x2222, 0x3333};
    uint16_t fills[3] = {0x4444, 0x5555, 0x6666};
    uint16_t ships[2] = {0x7777, 0x8888};
    ObjBack.numColourPairs = 3;
    ObjBack.edgeColours = edges;
    ObjBack.fillColours = fills;
    ObjBack.numShipColours = 2;
    ObjBack.shipColourList = ships;
    // Pictures 0 and 1 are the title and the menu, which keep the old colours; 2 is the lowest
    // number that uses the script.
    backgroundNumber = 2;

    std::vector<uint16_t> map(kMapPixels);
    for (int round = 0; round < 6; ++round) {
        uint32_t before[3];
        // Looks ahead at the coming draws: save the state, draw, then put the state back so that
        // GenerateLevelMap gets the same numbers. The state is not reseeded between rounds, so
        // each round continues the sequence.
        std::memcpy(before, randstate, sizeof before);
        // One index selects both edge and fill, so the two always come from the same pair. The
        // order is pair, thrust range, ship colour.
        int i = range2(0, 2);
        int thrust = range2(0, 7);
        int j = range2(0, 1);
        std::memcpy(randstate, before, sizeof before);

        init_genrand(5);
        GenerateLevelMap(2, map.data());
        EXPECT_EQ(terrainEdgeColour, edges[i]);
        EXPECT_EQ(terrainFillColour, fills[i]);
        EXPECT_EQ(GlobalState.thrustColourRange, thrust);
        // The cast compares just the low 16 bits, so 0x8888 matches even if the field holds it as
        // a negative number.
        EXPECT_EQ((uint16_t)GlobalState.shipColour, ships[j]);
        EXPECT_EQ(map[0], edges[i]);  // the map is drawn in the new colours
    }
    // ObjBack points at arrays on this test's stack, so it must let go of them before they
    // disappear.
    ObjBack = LevelScript{};
}

TEST_F(TerrainTest, ColoursAreKeptWithoutAUsableLevelScript) {
    uint16_t one[1] = {0x1234};
    struct Case {
        const char* what;
        int32_t background;
        int32_t pairs, ships;
        bool lists;
    };
    // Each case fails one condition: a picture number below 2, a count of zero, or null lists in
    // spite of positive counts.
    const Case cases[] = {
        {"title picture", 0, 1, 1, true},
        {"menu picture", 1, 1, 1, true},
        {"no colour pairs", 2, 0, 1, true},
        {"no ship colours", 3, 1, 0, true},
        {"lists missing", 2, 1, 1, false},
    };
    std::vector<uint16_t> map(kMapPixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backgroundNumber = c.background;
        ObjBack.numColourPairs = c.pairs;
        ObjBack.numShipColours = c.ships;
        ObjBack.edgeColours = ObjBack.fillColours = ObjBack.shipColourList = c.lists ? one : nullptr;
        // Recognisable values, so that a change by the generator would show.
        GlobalState.thrustColourRange = 5;
        GlobalState.shipColour = 0x0F0F;
        uint32_t before[3];
        std::memcpy(before, randstate, sizeof before);

        init_genrand(9);
        GenerateLevelMap(1, map.data());
        EXPECT_EQ(terrainEdgeColour, 0xF800);
        EXPECT_EQ(terrainFillColour, 0x07E0);
        EXPECT_EQ(GlobalState.thrustColourRange, 5);
        EXPECT_EQ(GlobalState.shipColour, 0x0F0F);
        EXPECT_EQ(std::memcmp(before, randstate, sizeof before), 0) << "range2 was drawn";
        EXPECT_EQ(map[239 * 160], 0xF800);  // still drawn, in the old colours
    }
    ObjBack = LevelScript{};
}

TEST_F(TerrainTest, InitLevelMapsBuildsBothMapsFromLevelL) {
    SDL_Surface* fore = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(fore, nullptr);
    // Dirty pixels, so that the clearing by InitLevelMaps can be seen.
    std::memset(fore->pixels, 0x5A, (size_t)fore->pitch * fore->h);
    SDL_Surface* savedFore = ForeBufferH;
    ForeBufferH = fore;

    GlobalState.gameMode = 1;
    // Starts from wrong values on purpose, with the two level pointers swapped, so every field
    // checked below has to be set by the call.
    CurrentLine = 77;
    pCurrentLevel = Level2;
    pNextLevel = Level1;
    GameState = STATE_LIFE_LOST;
    init_genrand(31);
    std::vector<Block> first = ReplayBlocks(1, 10);
    // Not reseeded in between: both maps come from one stream, level 1 with 10 blocks per pass and
    // then level 2 with 20.
    std::vector<Block> second = ReplayBlocks(2, 20);
    init_genrand(31);
    InitLevelMaps(1);

    EXPECT_EQ(CurrentLine, 0);
    EXPECT_EQ(pCurrentLevel, Level1);
    EXPECT_EQ(pNextLevel, Level2);
    // Names the later of the two levels built: starting from 1 it ends at 2. Without a game mode
    // it stays at the argument, as the 4 below shows.
    EXPECT_EQ(CurrentLevel, 2);
    EXPECT_EQ(GameState, STATE_PLAYING);
    EXPECT_TRUE(std::vector<uint16_t>(Level1, Level1 + kMapPixels) == RenderMap(first, 1, 0xF800, 0x07E0));
    EXPECT_TRUE(std::vector<uint16_t>(Level2, Level2 + kMapPixels) == RenderMap(second, 2, 0xF800, 0x07E0));
    const uint8_t* p = (const uint8_t*)fore->pixels;
    // Goes over pitch times height, so any padding at the end of the rows must be cleared as well.
    for (int i = 0; i < fore->pitch * fore->h; ++i) ASSERT_EQ(p[i], 0) << "foreground not cleared at byte " << i;

    // Without a game mode no map is generated.
    std::fill(Level1, Level1 + kMapPixels, 0x3333);
    GlobalState.gameMode = 0;
    InitLevelMaps(4);
    EXPECT_EQ(CurrentLevel, 4);
    EXPECT_EQ(Level1[500], 0x3333);
    EXPECT_EQ(GameState, STATE_PLAYING);

    // The global gets its old surface back before this one is freed, so it never points at
    // released memory.
    ForeBufferH = savedFore;
    SDL_FreeSurface(fore);
}

}  // namespace
