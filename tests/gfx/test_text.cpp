/*
 * Pins down the 16-bit alpha blend bit by bit, then the surface wrapper around it, and last the
 * text drawing with its cache. The blend tests run on plain pixel vectors: worked values first,
 * then clipping, then random blocks against a simple reference. The wrapper and text tests draw on
 * a scratch screen cleared to black, so a pixel that is not black counts as drawn. Tests that need
 * glyphs borrow a system font through the global font and are skipped without one.
 */
#include "gfx/text.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/screen.h"
#include "gfx/system_font.h"
#include "support.h"

using testing_support::ScratchScreen;
using testing_support::SystemFont;

namespace {

const ChannelMasks k565 = {0xF800, 0x07E0, 0x001F};
const uint16_t kWhite = 0xFFFF;
const uint16_t kBlack = 0x0000;
// White has 31, 63 and 31 in its channels; half of each, with the fraction dropped, gives 15, 31
// and 15.
const uint16_t kHalfGrey = (15 << 11) | (31 << 5) | 15;  // white over black at 128
// Source pixels of this value are left out of the blend.
const uint16_t kKey = 12;

// Takes channel steps, 0 to 31 for red and blue and 0 to 63 for green, not 0 to 255. Nothing is
// masked, so a larger value would spill into the next channel.
uint16_t rgb565(int r, int g, int b) {
    return (uint16_t)((r << 11) | (g << 5) | b);
}

// A destination of w × h pixels filled with one value, and a blend onto it.
struct Canvas {
    int w, h;
    std::vector<uint16_t> px;
    Canvas(int w_, int h_, uint16_t fill) : w(w_), h(h_), px((size_t)(w_ * h_), fill) {}
    uint16_t at(int x, int y) const { return px[(size_t)(y * w + x)]; }
    // The source width serves as both stride and column count, so rows must be packed without
    // padding. Tests that need a different stride, key or mask set call the blend directly.
    void blend(const std::vector<uint16_t>& src, int srcW, int srcH, int x, int y, int rx, int ry,
               int rw, int rh, int alpha) {
        Alpha_Blend_Block16(src.data(), srcW, srcW, srcH, x, y, px.data(), w, h, kKey, rx, ry, rw,
                            rh, alpha, k565);
    }
};

// The source value must not be kKey, or the destination would come back unchanged.
uint16_t blend_one(uint16_t s, uint16_t d, int alpha) {
    Canvas c(1, 1, d);
    c.blend({s}, 1, 1, 0, 0, 0, 0, 1, 1, alpha);
    return c.at(0, 0);
}

// The rule is d + (alpha * (s - d) >> 8) per channel. Alpha 255 therefore falls just short of the
// source: 31 * 255 >> 8 is 30 and 63 * 255 >> 8 is 62. Black over white in blue gives 31 + (-3968
// >> 8) = 31 - 16 = 15, the same as white over black. The last row moves a quarter of the way: 4 +
// 16 / 4 = 8.
TEST(AlphaBlend, WorkedValuesIn565) {
    struct Case {
        uint16_t s, d;
        int alpha;
        uint16_t expected;
    } cases[] = {
        {kWhite, kBlack, 128, kHalfGrey},
        {kBlack, kWhite, 128, kHalfGrey},  // rounds toward minus infinity
        {kWhite, kBlack, 255, rgb565(30, 62, 30)},
        {kWhite, kWhite, 128, kWhite},
        {kWhite, kWhite, 255, kWhite},
        {kWhite, kBlack, 0, kBlack},
        {rgb565(31, 0, 0), rgb565(0, 0, 31), 128, rgb565(15, 0, 15)},
        {rgb565(0, 0, 0), rgb565(1, 1, 1), 128, rgb565(0, 0, 0)},  // -0.5 rounds down to 0
        {rgb565(1, 1, 1), rgb565(0, 0, 0), 128, rgb565(0, 0, 0)},
        {rgb565(20, 40, 10), rgb565(4, 8, 2), 64, rgb565(8, 16, 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend_one(c.s, c.d, c.alpha), c.expected)
            << std::hex << "s " << c.s << " d " << c.d << std::dec << " alpha " << c.alpha;
    }
}

// Black in the source is an ordinary colour and darkens the destination; the key value alone is
// passed over, even at alpha 255. The second canvas has no key pixels, so there it is alpha 0 that
// keeps the destination.
TEST(AlphaBlend, AlphaZeroAndColourKeyLeaveTheDestination) {
    Canvas c(4, 1, rgb565(3, 7, 9));
    c.blend({kWhite, kKey, kBlack, kKey}, 4, 1, 0, 0, 0, 0, 4, 1, 255);
    EXPECT_EQ(c.at(0, 0), rgb565(30, 62, 30));
    EXPECT_EQ(c.at(1, 0), rgb565(3, 7, 9));
    EXPECT_NE(c.at(2, 0), rgb565(3, 7, 9));
    EXPECT_EQ(c.at(3, 0), rgb565(3, 7, 9));

    Canvas z(2, 1, rgb565(3, 7, 9));
    z.blend({kWhite, kBlack}, 2, 1, 0, 0, 0, 0, 2, 1, 0);
    EXPECT_EQ(z.at(0, 0), rgb565(3, 7, 9));
    EXPECT_EQ(z.at(1, 0), rgb565(3, 7, 9));
}

TEST(AlphaBlend, BitsOutsideTheMasksBecomeZero) {
    // A 5-5-5 layout leaves the top bit outside every mask.
    const ChannelMasks k555 = {0x7C00, 0x03E0, 0x001F};
    // The destination starts with just the uncovered bit set. The result is put together from the
    // three masked channels, so that bit is not carried over.
    uint16_t src = 0xFFFF, dst = 0x8000;
    Alpha_Blend_Block16(&src, 1, 1, 1, 0, 0, &dst, 1, 1, kKey, 0, 0, 1, 1, 255, k555);
    EXPECT_EQ(dst & 0x8000, 0);
}

// A source of the key colour with white only in one column and one row, so
// where that cross lands shows which source pixels went where.
std::vector<uint16_t> marked_source(int w, int h, int markCol, int markRow) {
    std::vector<uint16_t> src((size_t)(w * h), kKey);
    for (int y = 0; y < h; ++y) src[(size_t)(y * w + markCol)] = kWhite;
    for (int x = 0; x < w; ++x) src[(size_t)(markRow * w + x)] = kWhite;
    return src;
}

// Every blended pixel of the canvas as (x, y) pairs.
std::vector<std::pair<int, int>> blended(const Canvas& c) {
    // Tells a blended pixel by its no longer being black. The canvas must start black, and the
    // source and alpha must be strong enough not to round back to black.
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) != kBlack) out.push_back({x, y});
    return out;
}

// From column 16 of 20 and row 7 of 10, 4 columns and 3 rows of the block remain.
TEST(AlphaBlend, ClipsAtTheRightAndBottomEdges) {
    Canvas c(20, 10, kBlack);
    std::vector<uint16_t> src(8 * 6, kWhite);
    c.blend(src, 8, 6, 16, 7, 0, 0, 8, 6, 128);
    auto hit = blended(c);
    ASSERT_EQ(hit.size(), 4u * 3u);
    for (auto [x, y] : hit) {
        EXPECT_GE(x, 16);
        EXPECT_GE(y, 7);
        EXPECT_EQ(c.at(x, y), kHalfGrey);
    }
}

TEST(AlphaBlend, NegativePositionSkipsSourceColumnsAndRowsFromTheRegionOrigin) {
    // Region starts at source (2, 1); placed at (-3, -2) its first visible
    // pixel is source (5, 3).  The cross at column 6, row 4 must land at
    // destination column 1, row 1.
    std::vector<uint16_t> src = marked_source(12, 8, 6, 4);
    Canvas c(10, 10, kBlack);
    c.blend(src, 12, 8, -3, -2, 2, 1, 9, 6, 128);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            bool inRegion = x < 6 && y < 4;  // 9 - 3 columns, 6 - 2 rows visible
            // The visible region starts at source (5, 3), so mark column 6 and mark row 4 both
            // become 1. The rest of the region holds the key and stays black.
            bool onCross = x == 1 || y == 1;
            EXPECT_EQ(c.at(x, y), inRegion && onCross ? kHalfGrey : kBlack) << x << "," << y;
        }
    }
}

TEST(AlphaBlend, EntirelyOffTheDestinationDrawsNothing) {
    std::vector<uint16_t> src(4 * 4, kWhite);
    // The first four places miss by exactly nothing: column 20 and row 10 are the first ones past
    // the canvas, and at -4 the block ends just before column or row 0. A bound wrong by one would
    // draw a strip. The far ones would index well outside the canvas if they were not clipped.
    const int places[][2] = {{20, 0}, {0, 10}, {-4, 0}, {0, -4}, {-100, -100}, {30000, 30000}};
    for (auto& p : places) {
        Canvas c(20, 10, kBlack);
        c.blend(src, 4, 4, p[0], p[1], 0, 0, 4, 4, 128);
        EXPECT_TRUE(blended(c).empty()) << p[0] << "," << p[1];
    }
}

TEST(AlphaBlend, ReadsOnlyWithinTheSourceSize) {
    // The region asks for more than the 3 × 2 source holds: only the source's
    // own pixels are drawn, and nothing past its end is read.
    std::vector<uint16_t> storage(3 * 2 + 16, kWhite);  // tail would be read if unchecked
    // The canvas is red because both white and the black tail change red at alpha 255. A read past
    // the source would therefore show up in the count.
    for (size_t i = 6; i < storage.size(); ++i) storage[i] = kBlack;
    Canvas c(10, 10, rgb565(31, 0, 0));
    Alpha_Blend_Block16(storage.data(), 3, 3, 2, 1, 1, c.px.data(), 10, 10, kKey, 0, 0, 8, 8, 255,
                        k565);
    int changed = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (c.at(x, y) != rgb565(31, 0, 0)) {
                ++changed;
                EXPECT_TRUE(x >= 1 && x < 4 && y >= 1 && y < 3) << x << "," << y;
            }
    EXPECT_EQ(changed, 6);
}

// The blend as it was first written, a pixel at a time with the colour key
// skipped by a branch: the loop without branches must give the same bits.
void reference_blend(const uint16_t* src, int srcStride, int srcCols, int srcRows, int x, int y, uint16_t* dst,
                     int dstWidth, int dstHeight, uint16_t key, int rx, int ry, int rw, int rh, int alpha,
                     const ChannelMasks& m) {
    // The channels are blended where they lie in the word, without shifting them down. The final
    // mask drops the fraction that falls below the channel, and the right shift rounds a negative
    // difference down.
    auto channel = [alpha](int s, int d, int mask) {
        const int S = s & mask, D = d & mask;
        return (uint16_t)(mask & (D + (((int32_t)alpha * (S - D)) >> 8)));
    };
    for (int row = 0; row < rh; ++row) {
        for (int col = 0; col < rw; ++col) {
            // One column and row offset runs through both the region and the destination. Skipping
            // a pixel that is outside either one gives the clipping rule directly: a negative
            // position uses up source pixels from the region's start.
            const int sx = rx + col, sy = ry + row, dx = x + col, dy = y + row;
            if (sx < 0 || sy < 0 || sx >= srcCols || sy >= srcRows || dx < 0 || dy < 0 || dx >= dstWidth ||
                dy >= dstHeight)
                continue;
            const uint16_t sp = src[sy * srcStride + sx];
            // The key is compared with the whole 16-bit value, including bits that no mask covers.
            if (sp == key) continue;
            uint16_t& dp = dst[dy * dstWidth + dx];
            dp = (uint16_t)(channel(sp, dp, m.r) | channel(sp, dp, m.g) | channel(sp, dp, m.b));
        }
    }
}

TEST(AlphaBlend, SameBitsAsThePixelByPixelRuleOnRandomBlocks) {
    // The third set is 5-6-5 with red and blue swapped, so the blend may not rely on red being the
    // high channel.
    const ChannelMasks masks[] = {k565, {0x7C00, 0x03E0, 0x001F}, {0x001F, 0x07E0, 0xF800}};
    // -3 and 300 lie outside the usual range; the blend must follow the plain formula there too,
    // with no clamping.
    const int alphas[] = {0, 1, 64, 127, 128, 129, 255, 256, -3, 300};
    // The fixed seed gives the same blocks on every run, so a reported round can be reproduced.
    // The low byte is dropped because the low bits of such a generator repeat after very few
    // steps. The argument n must not be zero.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const int srcCols = 1 + (int)next(40), srcRows = 1 + (int)next(24);
        // Up to two padding pixels per row catch a mix-up of stride and column count.
        const int srcStride = srcCols + (int)next(3);
        const int dstW = 1 + (int)next(48), dstH = 1 + (int)next(30);
        std::vector<uint16_t> src((size_t)(srcStride * srcRows)), dst((size_t)(dstW * dstH));
        for (auto& p : src) p = (uint16_t)next(65536);
        for (auto& p : dst) p = (uint16_t)next(65536);
        // A key that the source holds now and then, so both sides of the
        // choice are taken.
        const uint16_t key = next(2) ? src[next((uint32_t)src.size())] : (uint16_t)next(65536);
        // Steps of 1 to 5 put the key into about a third of the source, the first pixel included,
        // so keyed and blended pixels sit side by side.
        for (size_t i = 0; i < src.size(); i += 1 + next(5)) src[i] = key;
        // Positions run from 5 before the destination to 4 past its size, and the region's origin
        // from 2 before the source to 1 past its size. Width and height may be zero. Clipping at
        // every side, and empty blends, thus come up among the rounds.
        const int x = (int)next(dstW + 10) - 5, y = (int)next(dstH + 10) - 5;
        const int rx = (int)next(srcCols + 4) - 2, ry = (int)next(srcRows + 4) - 2;
        const int rw = (int)next(50), rh = (int)next(32);
        // Two times out of three an alpha comes from the list of edge values, otherwise from 0 to
        // 256.
        const int alpha = next(3) ? alphas[next(10)] : (int)next(257);
        const ChannelMasks& m = masks[next(3)];
        // Both blends work in place, so the reference needs its own copy of the destination, taken
        // before either runs.
        std::vector<uint16_t> expected = dst;
        reference_blend(src.data(), srcStride, srcCols, srcRows, x, y, expected.data(), dstW, dstH, key, rx, ry,
                        rw, rh, alpha, m);
        Alpha_Blend_Block16(src.data(), srcStride, srcCols, srcRows, x, y, dst.data(), dstW, dstH, key, rx, ry, rw,
                            rh, alpha, m);
        // The whole destination is compared, so a stray write outside the block fails as well.
        ASSERT_EQ(dst, expected) << "round " << round;
        compared += (int)dst.size();
    }
    // Guards the test itself: if the sizes were cut down, few pixels would be compared and the
    // rounds would prove little. The average destination is about 380 pixels, or some 1.1 million
    // over 3000 rounds.
    EXPECT_GT(compared, 1000000);
}

// The surface wrapper: the two panels of the game on a 320 × 240 screen.
struct Panels : ::testing::Test {
    // The panel is solid white and the screen black, so at alpha 128 a covered pixel becomes
    // kHalfGrey and an uncovered one stays 0.
    ScratchScreen screen;
    SDL_Surface* panel = nullptr;
    void SetUp() override {
        panel = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 100, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(panel, nullptr, 0xFFFF);
        SDL_FillRect(screen.surface, nullptr, 0);
    }
    void TearDown() override { SDL_FreeSurface(panel); }
    // The pitch is in bytes, hence half of it per row of 16-bit pixels.
    uint16_t px(int x, int y) const {
        return ((const uint16_t*)screen.surface->pixels)[y * (screen.surface->pitch / 2) + x];
    }
    int count_blended() const {
        int n = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) n += px(x, y) != 0;
        return n;
    }
};

// On a screen 320 wide the panel starts at 160 - 100 = 60 and covers columns 60 to 259 and rows 20
// to 119. The probes are two opposite corners and the pixels just outside them. A lock count above
// zero would mean that the wrapper returned without unlocking.
TEST_F(Panels, PausePanelAtHalfOverBlack) {
    SDL_Rect r = {0, 0, 200, 100};
    alpha_block_draw(panel, (int16_t)(screenWidth / 2 - 100), 20, screen.surface, screenWidth,
                     screenHeight, 12, r, 200, 100, 128);
    EXPECT_EQ(px(60, 20), kHalfGrey);
    EXPECT_EQ(px(259, 119), kHalfGrey);
    EXPECT_EQ(px(59, 20), 0);
    EXPECT_EQ(px(260, 119), 0);
    EXPECT_EQ(px(60, 19), 0);
    EXPECT_EQ(px(60, 120), 0);
    EXPECT_EQ(count_blended(), 200 * 100);
    EXPECT_EQ(panel->locked, 0);
    EXPECT_EQ(screen.surface->locked, 0);
}

// The first two calls place the panel exactly one panel or screen size away, so that it touches
// the screen without overlapping it. The null surfaces are tried one at a time, because a return
// taken for one must not leave the other locked.
TEST_F(Panels, OffScreenOrMissingSurfacesDrawNothingAndStayUnlocked) {
    SDL_Rect r = {0, 0, 200, 100};
    alpha_block_draw(panel, 320, 20, screen.surface, 320, 240, 12, r, 200, 100, 128);
    alpha_block_draw(panel, -200, -100, screen.surface, 320, 240, 12, r, 200, 100, 128);
    alpha_block_draw(nullptr, 0, 0, screen.surface, 320, 240, 12, r, 200, 100, 128);
    alpha_block_draw(panel, 0, 0, nullptr, 320, 240, 12, r, 200, 100, 128);
    EXPECT_EQ(count_blended(), 0);
    EXPECT_EQ(panel->locked, 0);
    EXPECT_EQ(screen.surface->locked, 0);
}

// 320 - 300 leaves 20 columns and 240 - 230 leaves 10 rows.
TEST_F(Panels, PartlyOffTheBottomRightIsCut) {
    SDL_Rect r = {0, 0, 200, 100};
    alpha_block_draw(panel, 300, 230, screen.surface, 320, 240, 12, r, 200, 100, 128);
    EXPECT_EQ(count_blended(), 20 * 10);
    EXPECT_EQ(px(319, 239), kHalfGrey);
}

TEST_F(Panels, SourceNarrowerThanItsStrideIsRefused) {
    // A bar picture of the wrong size cannot be addressed with the screen's
    // stride without reading past it.
    SDL_Surface* narrow = SDL_CreateRGBSurface(SDL_SWSURFACE, 100, 15, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_FillRect(narrow, nullptr, 0xFFFF);
    SDL_Rect r = {0, 0, 320, 15};
    // The region and the stride both say 320 while the surface is 100 wide. The call is dropped as
    // a whole; the 100 columns that exist are not drawn either.
    alpha_block_draw(narrow, 0, 225, screen.surface, 320, 240, 12, r, 320, 15, 128);
    EXPECT_EQ(count_blended(), 0);
    EXPECT_EQ(narrow->locked, 0);
    SDL_FreeSurface(narrow);
}

// The screen width and the text width are halved separately. For width 1 that is 160 - 0 = 160,
// where halving the difference, 319 / 2, would give 159. Text wider than the screen starts left of
// it: 160 - 200 = -40.
TEST(TitleCentring, HalvesTruncateTowardZero) {
    const int saved = screenWidth;
    screenWidth = 320;
    EXPECT_EQ(CentredTextX(0), 160);
    EXPECT_EQ(CentredTextX(1), 160);
    EXPECT_EQ(CentredTextX(101), 110);
    EXPECT_EQ(CentredTextX(320), 0);
    EXPECT_EQ(CentredTextX(401), -40);
    screenWidth = 321;
    EXPECT_EQ(CentredTextX(3), 159);
    screenWidth = saved;
}

TEST(Font, MissingFontIsReportedOnceAndTextsAreSkipped) {
    ScratchScreen screen;
    SDL_FillRect(screen.surface, nullptr, 0);
    _TTF_Font* saved = font;
    font = nullptr;
    // Output is captured around the check alone, so the comparison sees just its message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckFontOpened("font/Digirtu_.ttf"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Couldn't open font font/Digirtu_.ttf: texts will not be drawn.\n");

    drawText(screen.surface, "GAME OVER", 10, 10, 255, 255, 255);
    drawTitle(screen.surface, "Options", 10, 255, 255, 255);
    // Without a font the title counts as zero wide and so starts at the middle of the screen.
    EXPECT_EQ(CentredTitleX("Options"), 160);
    const uint16_t* p = (const uint16_t*)screen.surface->pixels;
    for (int i = 0; i < 320 * 240; ++i) ASSERT_EQ(p[i], 0);
    font = saved;
}

// The answer depends on whether a font is open, not on the path: the system font comes from
// another file, yet the check succeeds. The path is what the failure message quotes.
TEST(Font, AnOpenFontIsNotReported) {
    SystemFont f;
    if (!f.ok()) GTEST_SKIP() << "no system font";
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckFontOpened("font/Digirtu_.ttf"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Adds the font to the panel fixture. The base SetUp has to run because it clears the screen,
// which box and count_blended rely on. A skip raised in SetUp keeps the test body from running.
struct TextDrawing : Panels {
    SystemFont f;
    void SetUp() override {
        Panels::SetUp();
        if (!f.ok()) GTEST_SKIP() << "no system font";
    }
    // Bounding box of the non-black pixels, or false if there are none.
    bool box(int* x0, int* y0, int* x1, int* y1) const {
        *x0 = *y0 = 1 << 20;
        *x1 = *y1 = -1;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                if (px(x, y)) {
                    *x0 = std::min(*x0, x);
                    *y0 = std::min(*y0, y);
                    *x1 = std::max(*x1, x);
                    *y1 = std::max(*y1, y);
                }
        // x1 still holds -1 if nothing was found, and x0 and y0 then hold 1 << 20, so callers
        // check the result before using the box.
        return *x1 >= 0;
    }
};

// The measured width and height are exclusive ends: the last drawn column is at most 40 + w - 1.
TEST_F(TextDrawing, DrawsWithinTheMeasuredBoxAtItsCorner) {
    int w = 0, h = 0;
    TTF_SizeText(font, "Velkaris", &w, &h);
    drawText(screen.surface, "Velkaris", 40, 50, 255, 255, 255);
    int x0, y0, x1, y1;
    ASSERT_TRUE(box(&x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 40);
    EXPECT_GE(y0, 50);
    EXPECT_LT(x1, 40 + w);
    EXPECT_LT(y1, 50 + h);
    EXPECT_EQ(screen.surface->locked, 0);
}

TEST_F(TextDrawing, EmptyTextDrawsNothing) {
    drawText(screen.surface, "", 40, 50, 255, 255, 255);
    EXPECT_EQ(count_blended(), 0);
}

// Pixels written past column 319 would come out at the left of the next row, which would pull x0
// below 300.
TEST_F(TextDrawing, TextPastTheEdgeIsCut) {
    drawText(screen.surface, "WWWWWWWW", 300, 232, 255, 255, 255);
    int x0, y0, x1, y1;
    ASSERT_TRUE(box(&x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 300);
    EXPECT_GE(y0, 232);
}

TEST_F(TextDrawing, TitleIsCentredByItsMeasuredWidth) {
    int w = 0, h = 0;
    TTF_SizeText(font, "High Scores", &w, &h);
    // Half of the measured width is cut to a whole number before it is subtracted, so an odd width
    // leaves the extra column on the right.
    EXPECT_EQ(CentredTitleX("High Scores"), 160 - w / 2);
    drawTitle(screen.surface, "High Scores", 30, 255, 255, 255);
    int x0, y0, x1, y1;
    ASSERT_TRUE(box(&x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 160 - w / 2);
    EXPECT_LT(x1, 160 - w / 2 + w);
}

// A kept text puts down what a fresh rendering does, over any picture.
TEST_F(TextDrawing, AKeptTextDrawsTheSamePixelsAsAFreshRendering) {
    SDL_Surface* fresh = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    uint16_t* a = (uint16_t*)screen.surface->pixels;
    uint16_t* b = (uint16_t*)fresh->pixels;
    // Both surfaces get the same uneven picture, because the soft edges of the letters mix with
    // what is under them and a flat background could hide a difference.
    for (int i = 0; i < 320 * 240; ++i) a[i] = b[i] = (uint16_t)(i * 2654435761u >> 13);
    // The same text and colour are drawn three times on different rows, so later passes can use
    // the kept text while the other surface gets a new rendering each time.
    for (int pass = 0; pass < 3; ++pass) {
        drawText(screen.surface, "Game Paused", 30, 40 + 20 * pass, 10, 200, 90);
        SDL_Surface* t = TTF_RenderText_Blended(font, "Game Paused", SDL_Color{10, 200, 90, 0});
        SDL_Rect where = {30, (Sint16)(40 + 20 * pass), 0, 0};
        SDL_UpperBlit(t, nullptr, fresh, &where);
        SDL_FreeSurface(t);
    }
    EXPECT_EQ(std::memcmp(screen.surface->pixels, fresh->pixels, (size_t)fresh->pitch * 240), 0);
    SDL_FreeSurface(fresh);
}

// Texts that change every frame (a timer, a score) are rendered as often as
// before and never grow the cache past its bound; texts drawn again are not
// rendered again, and a different colour is a different text.
TEST_F(TextDrawing, TheCacheRendersEachTextOnceAndStaysBounded) {
    // The counts run on across tests, so the checks use differences from a starting point.
    const TextCacheCounts start = GetTextCacheCounts();
    char text[16];
    for (int i = 0; i < 1000; ++i) {
        // Eight digits make each of the 1000 texts different, so none can be answered from the
        // cache.
        std::snprintf(text, sizeof text, "%08d", i);
        drawText(screen.surface, text, 0, 0, 0, 0, 0);
    }
    TextCacheCounts now = GetTextCacheCounts();
    EXPECT_EQ(now.renders - start.renders, 1000u);
    EXPECT_LE(now.held, kTextCacheSize);

    // The first call renders twice and the second finds both pictures, giving two hits. The plain
    // text after it has red 1 instead of 0, which is enough to need the third rendering.
    drawTextOutlined(screen.surface, "Resume", 100, 48, 0, 0, 0);  // the outline and the letters
    drawTextOutlined(screen.surface, "Resume", 100, 48, 0, 0, 0);
    drawText(screen.surface, "Resume", 100, 48, 1, 0, 0);
    const TextCacheCounts after = GetTextCacheCounts();
    EXPECT_EQ(after.renders - now.renders, 3u);
    EXPECT_EQ(after.hits - now.hits, 2u);
}

}  // namespace
