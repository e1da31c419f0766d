// The scrolling window: its geometry before and after the map swap, the
// pixel lookup used by erosion and the collision test, the per-line score,
// the level bonus and the colour-keyed drawing over the background.

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <vector>

#include "core/screen.h"
#include "core/random.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "support.h"

namespace {

SDL_Surface* MakeHalfSurface() {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
}

// Every row of both maps is distinct: map A counts up, map B counts down.
void FillTaggedMaps(uint16_t* a, uint16_t* b) {
    for (int i = 0; i < kMapPixels; ++i) {
        a[i] = (uint16_t)i;
        b[i] = (uint16_t)(65535 - i);
    }
}

class ForegroundTest : public ::testing::Test {
protected:
    // First, so the globals go back after TearDown.
    testing_support::SavedGlobals saved;

    void SetUp() override {
        fore = MakeHalfSurface();
        ForeBufferH = fore;
        BackBufferH = nullptr;
        backgroundNumber = 0;
        FillTaggedMaps(Level1, Level2);
        pCurrentLevel = Level1;
        pNextLevel = Level2;
        CurrentLevel = 2;
        CurrentLine = 0;
        HeightToggle = 0;
        levelBonusGiven = 0;
        GameState = STATE_PLAYING;
        GlobalState.gameMode = 0;  // no regeneration unless a test asks
        GlobalState.level = 1;
        GlobalState.score = 0;
        GlobalState.linesClimbed = 0;
        GlobalState.timeLeft = 50;
    }
    void TearDown() override { SDL_FreeSurface(fore); }

    const uint16_t* ForeRow(int v) const {
        return (const uint16_t*)((const uint8_t*)fore->pixels + v * fore->pitch);
    }
    // One frame with a request to scroll.
    void Climb() {
        HeightToggle = 1;
        HostUpdateForeground();
    }

    SDL_Surface* fore = nullptr;
};

// The map row that window row v shows at scroll position c.
const uint16_t* ExpectedRow(const uint16_t* current, const uint16_t* next, int c, int v) {
    if (c <= 120 || v >= c - 120) return current + (v + 120 - c) * kMapWidth;
    return next + (v + 360 - c) * kMapWidth;
}

TEST_F(ForegroundTest, WindowShowsTheMapRowsOfTheScrollPosition) {
    std::vector<uint16_t> packed(160 * 120);
    std::vector<uint16_t> padded(200 * 120);  // rows 400 bytes apart
    for (int c : {0, 1, 60, 119, 120, 121, 180, 239}) {
        SCOPED_TRACE(c);
        BuildForegroundWindow(packed.data(), Level1, Level2, c);
        BuildForegroundWindowPitched((uint8_t*)padded.data(), 400, Level1, Level2, c);
        for (int v = 0; v < 120; ++v) {
            const uint16_t* want = ExpectedRow(Level1, Level2, c, v);
            ASSERT_EQ(std::memcmp(&packed[v * 160], want, 320), 0) << "row " << v;
            ASSERT_EQ(std::memcmp(&padded[v * 200], want, 320), 0) << "padded row " << v;
        }
    }
    // The corners of the plain mapping: c = 0 shows rows 120..239, c = 120
    // rows 0..119, and at c = 239 only current row 0 is left at the bottom.
    BuildForegroundWindow(packed.data(), Level1, Level2, 0);
    EXPECT_EQ(packed[0], Level1[120 * 160]);
    BuildForegroundWindow(packed.data(), Level1, Level2, 120);
    EXPECT_EQ(packed[119 * 160], Level1[119 * 160]);
    BuildForegroundWindow(packed.data(), Level1, Level2, 239);
    EXPECT_EQ(packed[0], Level2[121 * 160]);
    EXPECT_EQ(packed[119 * 160], Level1[0]);
}

TEST_F(ForegroundTest, TheSwapMovesTheWindowByExactlyOneRow) {
    CurrentLine = 238;
    Climb();
    ASSERT_EQ(CurrentLine, 239);
    std::vector<uint16_t> before(160 * 120);
    for (int v = 0; v < 120; ++v) std::memcpy(&before[v * 160], ForeRow(v), 320);
    EXPECT_EQ(std::memcmp(&before[0], &Level2[121 * 160], 320), 0);

    Climb();
    EXPECT_EQ(CurrentLine, 0);
    EXPECT_EQ(pCurrentLevel, Level2);
    EXPECT_EQ(pNextLevel, Level1);
    EXPECT_EQ(CurrentLevel, 2);  // no game mode: nothing generated
    EXPECT_EQ(std::memcmp(ForeRow(0), &Level2[120 * 160], 320), 0);
    for (int v = 0; v + 1 < 120; ++v)
        ASSERT_EQ(std::memcmp(ForeRow(v + 1), &before[v * 160], 320), 0) << "row " << v;
    EXPECT_EQ(Level1[5], 5);  // the old map was left alone
}

TEST_F(ForegroundTest, TheSwapRegeneratesTheMapThatLeftTheView) {
    GlobalState.gameMode = 3;
    terrainEdgeColour = 0x0001;
    init_genrand(12);
    CurrentLine = 239;
    Climb();
    EXPECT_EQ(pCurrentLevel, Level2);
    EXPECT_EQ(pNextLevel, Level1);
    EXPECT_EQ(CurrentLevel, 3);
    for (int c = 0; c < 160; ++c) ASSERT_EQ(Level1[c], 0x0001);  // a fresh border
    EXPECT_EQ(Level2[5], 65535 - 5);
}

TEST_F(ForegroundTest, PixelLookupFollowsTheWindow) {
    CurrentLine = 120;
    for (int y = 0; y < 120; ++y) {
        EXPECT_EQ(HostGetBackgroundPixel(0, y), &Level1[y * 160]);
        EXPECT_EQ(HostGetBackgroundPixel(159, y), &Level1[y * 160 + 159]);
    }
    CurrentLine = 121;
    EXPECT_EQ(HostGetBackgroundPixel(7, 0), &Level2[239 * 160 + 7]);
    EXPECT_EQ(HostGetBackgroundPixel(7, 1), &Level1[0 * 160 + 7]);
    CurrentLine = 0;
    EXPECT_EQ(HostGetBackgroundPixel(3, 119), &Level1[239 * 160 + 3]);
}

TEST_F(ForegroundTest, CollisionPointClampsTheColumnIntoTheMap) {
    for (int c : {0, 100, 121, 200}) {
        CurrentLine = (int16_t)c;
        for (int y : {0, 54, 60, 116, 119}) {
            EXPECT_EQ(TerrainPixelAt(160, y), HostGetBackgroundPixel(159, y));
            EXPECT_EQ(TerrainPixelAt(-1, y), HostGetBackgroundPixel(0, y));
            EXPECT_EQ(TerrainPixelAt(80, y), HostGetBackgroundPixel(80, y));
        }
    }
}

TEST_F(ForegroundTest, EachScrolledLineScoresTheLevel) {
    GlobalState.level = 3;
    GlobalState.score = 10;
    HeightToggle = 7;  // however high the request, one line per frame
    HostUpdateForeground();
    EXPECT_EQ(CurrentLine, 1);
    EXPECT_EQ(GlobalState.linesClimbed, 1);
    EXPECT_EQ(GlobalState.score, 13u);
    EXPECT_EQ(HeightToggle, 0);

    HostUpdateForeground();  // no request: nothing moves, the window is still rebuilt
    EXPECT_EQ(CurrentLine, 1);
    EXPECT_EQ(GlobalState.score, 13u);
    EXPECT_EQ(std::memcmp(ForeRow(0), &Level1[119 * 160], 320), 0);
}

TEST_F(ForegroundTest, LevelBonusAtLine180) {
    struct Case {
        int32_t timeLeft, timeAfter;
    };
    for (const Case& k : {Case{50, 99}, Case{39, 99}, Case{30, 90}}) {
        SCOPED_TRACE(k.timeLeft);
        CurrentLine = 179;
        levelBonusGiven = 0;
        GlobalState.level = 2;
        GlobalState.score = 100;
        GlobalState.timeLeft = k.timeLeft;
        Climb();
        // The line scores the old level, then the bonus pays the time left
        // times the old level plus one.
        EXPECT_EQ(GlobalState.score, (uint32_t)(100 + 2 + k.timeLeft * 3));
        EXPECT_EQ(GlobalState.level, 3);
        EXPECT_EQ(GlobalState.timeLeft, k.timeAfter);
        EXPECT_EQ(levelBonusGiven, 1);
    }
}

TEST_F(ForegroundTest, LevelBonusIsPaidOncePerMapAndNotAfterALostShip) {
    CurrentLine = 179;
    GlobalState.level = 1;
    GlobalState.timeLeft = 20;
    Climb();
    const uint32_t paid = GlobalState.score;
    EXPECT_EQ(paid, 1u + 20u * 2u);
    for (int i = 0; i < 50; ++i) HostUpdateForeground();  // hovering at line 180
    EXPECT_EQ(GlobalState.score, paid);
    EXPECT_EQ(GlobalState.level, 2);
    Climb();
    EXPECT_EQ(CurrentLine, 181);
    EXPECT_EQ(levelBonusGiven, 0);
    EXPECT_EQ(GlobalState.score, paid + 2u);

    // Reaching line 180 in the frame in which the ship was lost pays nothing.
    CurrentLine = 179;
    GlobalState.score = 0;
    GlobalState.level = 4;
    GameState = STATE_LIFE_LOST;
    Climb();
    EXPECT_EQ(GlobalState.score, 4u);
    EXPECT_EQ(GlobalState.level, 4);
    EXPECT_EQ(GlobalState.timeLeft, 80);
    EXPECT_EQ(levelBonusGiven, 0);
}

// A game that ended (or a playback backed out of) right after the bonus
// leaves the flag set; the next game's maps must start with nothing paid, or
// its state would differ from its own playback's.
TEST_F(ForegroundTest, NewMapsStartWithNoBonusPaid) {
    CurrentLine = 179;
    Climb();
    ASSERT_EQ(levelBonusGiven, 1);
    InitLevelMaps(1);
    EXPECT_EQ(CurrentLine, 0);
    EXPECT_EQ(levelBonusGiven, 0);
}

TEST_F(ForegroundTest, ZeroPixelsOfTheForegroundAreTransparent) {
    SDL_Surface* back = MakeHalfSurface();
    ASSERT_NE(back, nullptr);
    BackBufferH = back;
    uint16_t* bp = (uint16_t*)back->pixels;
    for (int i = 0; i < 160 * 120; ++i) bp[i] = 0x1234;
    uint16_t* fp = (uint16_t*)fore->pixels;
    std::memset(fp, 0, (size_t)fore->pitch * fore->h);
    fp[0] = 0xFFFF;
    fp[5 * 160 + 7] = 0x0001;
    fp[119 * 160 + 159] = 0xF800;

    HostDrawForeground();
    EXPECT_EQ(bp[0], 0xFFFF);
    EXPECT_EQ(bp[5 * 160 + 7], 0x0001);
    EXPECT_EQ(bp[119 * 160 + 159], 0xF800);
    EXPECT_EQ(bp[1], 0x1234);
    EXPECT_EQ(bp[60 * 160 + 80], 0x1234);

    // Drawn again after the layer changed (a rebuild locks it again).
    CurrentLine = 0;
    HostUpdateForeground();
    for (int i = 0; i < 160 * 120; ++i) bp[i] = 0x1234;
    HostDrawForeground();
    const uint16_t* shown = &Level1[120 * 160];
    for (int i = 0; i < 160 * 120; ++i)
        ASSERT_EQ(bp[i], shown[i] == 0 ? 0x1234 : shown[i]) << "pixel " << i;

    BackBufferH = nullptr;
    SDL_FreeSurface(back);
}

}  // namespace

// The layer's own copy gives what SDL's colour-keyed blit gave, on random
// layers: some all rock, some all empty, most a mixture with rows of odd
// lengths, and the destination's pitch wider than the copy.
TEST(TerrainLayerCopy, MatchesSdlsColourKeyedBlit) {
    uint32_t seed = 0x2468ace1u;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 40; ++round) {
        const int w = round % 3 == 0 ? 160 : 1 + (int)(next() >> 8) % 160;
        const int h = 1 + (int)(next() >> 8) % 120;
        const int emptyOneIn = round == 0 ? 1 : round == 1 ? 1 << 30 : 2 + (int)(next() >> 28);
        SDL_Surface* layer = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_Surface* viaSdl = SDL_CreateRGBSurface(SDL_SWSURFACE, 170, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_Surface* viaCopy = SDL_CreateRGBSurface(SDL_SWSURFACE, 170, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_TRUE(layer && viaSdl && viaCopy);
        uint16_t* l = (uint16_t*)layer->pixels;
        for (int i = 0; i < layer->pitch / 2 * 120; ++i) l[i] = (next() >> 4) % (uint32_t)emptyOneIn == 0 ? 0 : (uint16_t)(next() >> 16);
        uint16_t* a = (uint16_t*)viaSdl->pixels;
        for (int i = 0; i < viaSdl->pitch / 2 * 120; ++i) a[i] = (uint16_t)(next() >> 16);
        std::memcpy(viaCopy->pixels, viaSdl->pixels, (size_t)viaSdl->pitch * 120);

        SDL_SetColorKey(layer, SDL_SRCCOLORKEY, 0);
        SDL_Rect src = {0, 0, (Uint16)w, (Uint16)h}, dst = {0, 0, 0, 0};
        SDL_BlitSurface(layer, &src, viaSdl, &dst);
        CopyTerrainLayer(l, layer->pitch / 2, (uint16_t*)viaCopy->pixels, viaCopy->pitch / 2, w, h);
        EXPECT_EQ(std::memcmp(viaSdl->pixels, viaCopy->pixels, (size_t)viaSdl->pitch * 120), 0)
            << "round " << round << ", " << w << " x " << h;
        SDL_FreeSurface(layer);
        SDL_FreeSurface(viaSdl);
        SDL_FreeSurface(viaCopy);
    }
}
