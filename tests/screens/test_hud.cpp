/*
 * Checks the status bar at the bottom of the screen in two stages: first the texts and x positions
 * that HudFields makes from a game state, then the pixels that HostDrawStats puts on a 320 by 240
 * screen. Both get their state from record(). The drawing tests share a fixture that points
 * bottomSurface at a white bar, blackens the screen and fills GlobalState, so a test changes just
 * what it is about before it draws. The pixel checks rest on the grey that a white bar leaves when
 * blended over black.
 */
#include "screens/hud.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/screen.h"
#include "gfx/system_font.h"
#include "gfx/text.h"
#include "support.h"

using testing_support::SavedGlobals;
using testing_support::ScratchScreen;
using testing_support::SystemFont;

namespace {

// Starts from an all-zero record, so a field without a parameter here is 0 in these tests.
GlobalStateRecord record(int level, int lives, int timeLeft, int lines, uint32_t score, int mode,
                         int charges) {
    GlobalStateRecord r;
    std::memset(&r, 0, sizeof r);
    r.level = level;
    r.lives = lives;
    r.timeLeft = timeLeft;
    r.linesClimbed = lines;
    r.score = score;
    r.specialMode = mode;
    r.specialCharges = charges;
    return r;
}

// Level is padded to three digits, time to two, lines to seven and score to eight, while lives are
// not padded. The 3 charges must not add a sixth field in mode 0.
TEST(HudFields, FormatsAndPositions) {
    HudField f[kHudMaxFields];
    ASSERT_EQ(HudFields(record(7, 3, 5, 1234, 56789, 0, 3), f), 5);
    const struct {
        const char* text;
        int x;
    } expected[] = {{"007", 18}, {"3", 66}, {"05", 100}, {"0001234", 198}, {"00056789", 270}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(f[i].text, expected[i].text) << i;
        EXPECT_EQ(f[i].x, expected[i].x) << i;
    }
}

// The padding widths are minimums: a level of 1234 takes four characters although the format pads
// to three.
TEST(HudFields, WideValuesAreNotCut) {
    HudField f[kHudMaxFields];
    HudFields(record(1234, 10, 99, 12345678, 123456789, 0, 0), f);
    EXPECT_STREQ(f[0].text, "1234");
    EXPECT_STREQ(f[1].text, "10");
    EXPECT_STREQ(f[2].text, "99");
    EXPECT_STREQ(f[3].text, "12345678");
    EXPECT_STREQ(f[4].text, "123456789");
}

// As a signed 32-bit number 0xFFFFFFFF is -1, and the sign counts towards the eight characters,
// leaving seven digits. 0x80000000 needs eleven characters and is printed whole.
TEST(HudFields, ScoreGoesThroughASignedFormat) {
    HudField f[kHudMaxFields];
    HudFields(record(1, 1, 1, 0, 0xFFFFFFFFu, 0, 0), f);
    EXPECT_STREQ(f[4].text, "-0000001");
    HudFields(record(1, 1, 1, 0, 0x80000000u, 0, 0), f);
    EXPECT_STREQ(f[4].text, "-2147483648");
}

TEST(HudFields, SpecialChargesOnlyInArcadeMode) {
    HudField f[kHudMaxFields];
    for (int mode : {0, 1, 3}) EXPECT_EQ(HudFields(record(1, 3, 99, 0, 0, mode, 3), f), 5) << mode;
    // Fatal on a mismatch, because f[5] is filled only when a sixth field exists.
    ASSERT_EQ(HudFields(record(1, 3, 99, 0, 0, 2, 2), f), 6);
    EXPECT_STREQ(f[5].text, "2");
    EXPECT_EQ(f[5].x, 136);
}

// HostDrawStats on a black screen with a white bar picture.
struct HudDrawing : ::testing::Test {
    SavedGlobals saved;  // first, so the globals go back last
    ScratchScreen screen;
    SDL_Surface* bar = nullptr;

    void SetUp() override {
        bar = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 15, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(bar, nullptr, 0xFFFF);
        // A small patch in another colour, at columns 10 to 13 and rows 3 to 4 of the bar. With
        // the bar's top at screen row 225 it falls on rows 228 and 229, where the black screen
        // must show through.
        SDL_Rect keyed = {10, 3, 4, 2};
        SDL_FillRect(bar, &keyed, 12);
        bottomSurface = bar;
        SDL_FillRect(screen.surface, nullptr, 0);
        GlobalState = record(7, 3, 5, 1234, 56789, 1, 3);
    }
    void TearDown() override { SDL_FreeSurface(bar); }
    uint16_t px(int x, int y) const {
        // The pitch is in bytes and may include padding, so it is halved to step over rows of
        // 16-bit pixels.
        return ((const uint16_t*)screen.surface->pixels)[y * (screen.surface->pitch / 2) + x];
    }
    // Pixels in a box that differ from the plain half-grey bar.
    int marks(int x0, int x1, int y0, int y1) const {
        // White halved in 5-6-5 format gives 15, 31 and 15, which pack into 0x7BEF.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += px(x, y) != 0x7BEF;
        return n;
    }
};

TEST_F(HudDrawing, WithoutAFontOnlyTheBarIsBlended) {
    font = nullptr;
    // Any value but 0 would do: it shows that HostDrawStats sets the colour to black even when
    // there is no font to draw with.
    fontColor = 0x1234;
    HostDrawStats();
    EXPECT_EQ(fontColor, 0u);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool keyed = x >= 10 && x < 14 && y >= 228 && y < 230;
            uint16_t want = y >= 225 && !keyed ? 0x7BEF : 0;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(HudDrawing, WithoutABarPictureTheTextsStillDraw) {
    SystemFont f;
    if (!f.ok()) GTEST_SKIP() << "no system font";
    bottomSurface = nullptr;
    // On the fixture's black screen black text would be invisible without the bar, so this test
    // starts from white.
    SDL_FillRect(screen.surface, nullptr, 0xFFFF);
    HostDrawStats();
    int dark = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (px(x, y) == 0xFFFF) continue;
            ++dark;
            EXPECT_GE(y, 226);
        }
    EXPECT_GT(dark, 0);
}

TEST_F(HudDrawing, FieldsAreDrawnInBlackOnTheBarAndChargesOnlyInArcade) {
    SystemFont f;
    if (!f.ok()) GTEST_SKIP() << "no system font";
    HostDrawStats();
    EXPECT_GT(marks(18, 60, 226, 240), 0);    // level
    EXPECT_GT(marks(270, 320, 226, 240), 0);  // score
    EXPECT_EQ(marks(136, 150, 226, 240), 0);  // no charges in Classic
    EXPECT_EQ(marks(0, 320, 225, 226), 0);    // texts start at row 226
    // The text is black: no pixel is brighter than the bar, some are dark.
    int dark = 0;
    for (int y = 226; y < 240; ++y)
        for (int x = 18; x < 60; ++x) {
            uint16_t p = px(x, y);
            // The limits 15, 31 and 15 are the channels of the plain bar, compared one by one
            // because a packed value does not order by brightness.
            EXPECT_LE(p >> 11, 15);
            EXPECT_LE((p >> 5) & 63, 31);
            EXPECT_LE(p & 31, 15);
            dark += (p >> 11) < 4;
        }
    EXPECT_GT(dark, 0);

    GlobalState.specialMode = 2;
    // The bar is blended with what is already there, so drawing over the first result would
    // lighten the grey and make marks() count plain bar pixels as text.
    SDL_FillRect(screen.surface, nullptr, 0);
    HostDrawStats();
    EXPECT_GT(marks(136, 150, 226, 240), 0);
}

}  // namespace
