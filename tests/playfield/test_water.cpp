#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/fixed.h"
#include "playfield/background.h"
#include "playfield/water.h"

namespace {

class Water : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWater(true);
        waveCheck = WAVE_IDLE;
    }
    static int16_t ct(int x, int y) { return CT[y * 160 + x]; }
};

TEST_F(Water, ADropRipplesOutAndSettlesOnTheNinthUpdate) {
    MakeWave(80, 60, -100);
    EXPECT_EQ(waveRect.x, 70);
    EXPECT_EQ(waveRect.y, 50);
    EXPECT_EQ(waveRect.w, 100);
    EXPECT_EQ(waveRect.h, 80);
    EXPECT_EQ(waveCheck, WAVE_ACTIVE);

    UpdateWaveMap();
    // After the exchange the newest state is CT again.
    EXPECT_EQ(ct(81, 60), -38);
    EXPECT_EQ(ct(79, 60), -38);
    EXPECT_EQ(ct(80, 59), -38);
    EXPECT_EQ(ct(80, 61), -38);
    EXPECT_EQ(ct(80, 60), 0);

    for (int update = 2; update <= 8; ++update) {
        UpdateWaveMap();
        ASSERT_EQ(waveCheck, WAVE_ACTIVE) << "update " << update;
    }
    UpdateWaveMap();
    EXPECT_EQ(waveCheck, WAVE_SETTLING);
    for (int i = 0; i < kWaterCells; ++i) ASSERT_EQ(WaveMap1[i] | WaveMap2[i], 0);
}

TEST_F(Water, DropsOnTheLeftColumnOrTopRowAreIgnored) {
    MakeWave(0, 50, -100);
    MakeWave(50, 0, -100);
    EXPECT_EQ(waveCheck, WAVE_IDLE);
    MakeWave(160, 50, -100);
    EXPECT_EQ(waveCheck, WAVE_IDLE);
}

TEST_F(Water, ABorderDropIsNeverSmoothedAway) {
    MakeWave(159, 119, -100);
    EXPECT_EQ(waveCheck, WAVE_ACTIVE);
    EXPECT_EQ(waveRect.x, 149);
    EXPECT_EQ(waveRect.w, 160);
    EXPECT_EQ(waveRect.h, 120);
    MakeWave(130, 100, -100);  // keeps the water active meanwhile
    for (int i = 0; i < 4; ++i) UpdateWaveMap();
    ASSERT_EQ(waveCheck, WAVE_ACTIVE);
    // The cell lies on the rectangle's border, so no update writes it.
    EXPECT_EQ(WaveMap1[119 * 160 + 159] + WaveMap2[119 * 160 + 159], -100);
}

TEST_F(Water, RectanglesClampAtTheTopLeftAndMergeWhileActive) {
    MakeWave(5, 5, -100);
    EXPECT_EQ(waveRect.x, 0);
    EXPECT_EQ(waveRect.y, 0);
    EXPECT_EQ(waveRect.w, 25);
    EXPECT_EQ(waveRect.h, 25);
    MakeWave(100, 90, -100);
    EXPECT_EQ(waveRect.x, 0);
    EXPECT_EQ(waveRect.y, 0);
    EXPECT_EQ(waveRect.w, 120);
    EXPECT_EQ(waveRect.h, 110);
    // A drop while settling also merges; one while idle replaces.
    waveCheck = WAVE_SETTLING;
    MakeWave(140, 100, -100);
    EXPECT_EQ(waveRect.x, 0);
    EXPECT_EQ(waveRect.w, 160);
    waveCheck = WAVE_IDLE;
    MakeWave(140, 100, -100);
    EXPECT_EQ(waveRect.x, 130);
    EXPECT_EQ(waveRect.y, 90);
}

TEST_F(Water, TheShiftCountComesFromTheCellTwoUpdatesAgo) {
    // With p = 1 the shift is 0: the sum of the neighbours is kept whole.
    waveCheck = WAVE_ACTIVE;
    waveRect = {0, 0, 160, 120};
    CT[60 * 160 + 79] = -40;
    NW[60 * 160 + 80] = 1;
    UpdateWaveMap();
    EXPECT_EQ(CT[60 * 160 + 80], -30);  // n = -40, v = -40 - (-10)
}

// The ripple step is vectorised where the processor allows; it must give
// the cell-by-cell rule's result bit for bit: random heights (small, large,
// of both signs, so that every shift count 0..31 occurs), random rectangles
// up to the edges, several steps in a row.
TEST_F(Water, TheRippleStepMatchesTheCellByCellRuleOnRandomWater) {
    std::mt19937 random(2026);
    auto height = [&]() -> int16_t {
        switch (random() % 4) {
            case 0: return 0;
            case 1: return (int16_t)((int)(random() % 64) - 32);
            case 2: return (int16_t)((int)(random() % 2000) - 1000);
            default: return (int16_t)random();
        }
    };
    std::vector<int16_t> ct(kWaterCells), nw(kWaterCells);
    for (int round = 0; round < 300; ++round) {
        ResetWater(true);
        for (int k = 0; k < kWaterCells; ++k) {
            CT[k] = height();
            NW[k] = height();
        }
        const int x = (int)(random() % 150), y = (int)(random() % 110);
        waveRect = {(int16_t)x, (int16_t)y, (int16_t)(x + 1 + random() % (160 - x)),
                    (int16_t)(y + 1 + random() % (120 - y))};
        waveCheck = WAVE_ACTIVE;
        for (int step = 0; step < 3; ++step) {
            // The rule, written plainly, on copies.
            std::copy(CT, CT + kWaterCells, ct.begin());
            std::copy(NW, NW + kWaterCells, nw.begin());
            bool active = false;
            for (int i = waveRect.y + 1; i < waveRect.h - 1; ++i) {
                for (int j = waveRect.x + 1; j < waveRect.w - 1; ++j) {
                    const int k = i * kWaterWidth + j;
                    const int32_t sum = (int32_t)ct[k - 1] + ct[k + 1] + ct[k - kWaterWidth] + ct[k + kWaterWidth];
                    const int16_t n = (int16_t)(sum >> ((uint32_t)(1 - (int32_t)nw[k]) & 31u));
                    const int16_t v = (int16_t)(n - n / 4);
                    if (v >= -3 && v <= 3) {
                        nw[k] = 0;
                    } else {
                        nw[k] = v;
                        active = true;
                    }
                }
            }
            const int settled = UpdateWaveMap();
            SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step);
            if (!active) {
                ASSERT_EQ(settled, 1);
                break;
            }
            ASSERT_EQ(settled, 0);
            // The roles swap: the new heights are now CT.
            ASSERT_TRUE(std::equal(nw.begin(), nw.end(), CT));
            ASSERT_TRUE(std::equal(ct.begin(), ct.end(), NW));
        }
    }
}

TEST_F(Water, AResetWithoutRipplesRestoresAndSettlesAtOnce) {
    ResetWater(false);
    EXPECT_EQ(UpdateWaveMap(), 1);  // the caller restores the picture
    EXPECT_EQ(waveCheck, WAVE_SETTLING);
    EXPECT_EQ(UpdateWaveMap(), 0);  // settled water asks for nothing more
}

class Refraction : public ::testing::Test {
protected:
    std::vector<int16_t> heights = std::vector<int16_t>(kWaterCells, 0);
    std::vector<uint16_t> source = std::vector<uint16_t>(kWaterCells);
    std::vector<uint16_t> display = std::vector<uint16_t>(kWaterCells, 0xFFFF);
    WaveRect whole = {0, 0, 160, 120};

    void SetUp() override {
        Build_Refraction_Table();
        for (int i = 0; i < kWaterCells; ++i) source[i] = (uint16_t)i;
    }
    void refract() { RefractPixels(heights.data(), source.data(), display.data(), whole); }
};

TEST_F(Refraction, FlatWaterChangesNothing) {
    std::fill(heights.begin(), heights.end(), 500);
    refract();
    for (uint16_t p : display) ASSERT_EQ(p, 0xFFFF);
}

TEST_F(Refraction, RisingSlopesDisplaceFallingOnesDoNot) {
    // Right neighbour 40 higher: the pixel comes from 5 columns on.
    heights[50 * 160 + 21] = 40;
    refract();
    EXPECT_EQ(display[50 * 160 + 20], 50 * 160 + 25);
    // The pixel at 21 sees a falling slope to its right and a steep one
    // below, and stays as it was.
    EXPECT_EQ(display[50 * 160 + 21], 0xFFFF);
}

TEST_F(Refraction, VerticalSlopesMoveTheSourceRow) {
    heights[31 * 160 + 20] = 100;   // below (20, 30): dy = 100 -> 14 rows down
    heights[50 * 160 + 40] = -100;  // below (40, 49): dy = -100 -> 14 rows up
    refract();
    EXPECT_EQ(display[30 * 160 + 20], 44 * 160 + 20);
    EXPECT_EQ(display[49 * 160 + 40], 35 * 160 + 40);
}

TEST_F(Refraction, SourcesBelowThePictureLeaveThePixel) {
    heights[119 * 160 + 70] = 200;  // the pixel above would read row 146
    refract();
    EXPECT_EQ(display[118 * 160 + 70], 0xFFFF);
}

TEST_F(Refraction, HugeSlopesAreClampedIntoTheTable) {
    heights[60 * 160 + 61] = 30000;
    heights[61 * 160 + 60] = -30000;
    refract();
    // dx and dy far outside -256..255 use the table's end entries (36);
    // a falling vertical slope reads from above.
    EXPECT_EQ(display[60 * 160 + 60], (60 - 36) * 160 + 60 + 36);
}

TEST(BackgroundSafety, WithoutBothPicturesTheRefractionPassDoesNothing) {
    // Not even the end of the settling: the water stays where it was.
    SDL_Surface* one = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(one, nullptr);
    SDL_Surface* const pairs[][2] = {{nullptr, nullptr}, {one, nullptr}, {nullptr, one}};
    for (const auto& p : pairs) {
        backgroundSource = p[0];
        backgroundDisplay = p[1];
        waveCheck = WAVE_SETTLING;
        RefractBackground();
        EXPECT_EQ(waveCheck, WAVE_SETTLING);
        HostDrawBackground();
        EXPECT_EQ(waveCheck, WAVE_SETTLING);
    }
    // With both present the settling pass is the last one.
    SDL_Surface* two = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
    backgroundSource = one;
    backgroundDisplay = two;
    RefractBackground();
    EXPECT_EQ(waveCheck, WAVE_IDLE);
    FreeBackground();
}

TEST(BackgroundSafety, PicturesOfAnotherSizeAreNeverRefracted) {
    SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* dst = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_FillRect(src, nullptr, 0x1234);
    SDL_FillRect(dst, nullptr, 0);
    backgroundSource = src;
    backgroundDisplay = dst;
    Build_Refraction_Table();
    ResetWater(true);
    for (int i = 0; i < kWaterCells; ++i) NW[i] = (int16_t)((i * 37) % 200);
    RefractBackground();  // would write far past the 40 × 30 surfaces
    SDL_LockSurface(dst);
    EXPECT_EQ(((uint16_t*)dst->pixels)[0], 0);
    SDL_UnlockSurface(dst);
    RestoreBackgroundDisplay();  // a clipped copy, not a 160 × 120 one
    SDL_LockSurface(dst);
    EXPECT_EQ(((uint16_t*)dst->pixels)[40 * 30 - 1], 0x1234);
    SDL_UnlockSurface(dst);
    FreeBackground();
}

}  // namespace
