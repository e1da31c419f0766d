// The desktop presentation's arithmetic: the scale chosen for a desktop, the
// fullscreen letterbox, and the scaled copy of a frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/display.h"

namespace {

TEST(Display, ScaleIsTheLargestWholeScaleThatFits) {
    const struct { int w, h, scale; } cases[] = {
        {1920, 1080, 4}, {2560, 1440, 6}, {3840, 2160, 9}, {1366, 768, 3}, {1280, 960, 4},
        {1279, 960, 3},  {800, 600, 2},   {640, 480, 2},   {639, 480, 1},  {320, 240, 1}, {200, 100, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Display_FitScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

TEST(Display, LetterboxCentresThePicture) {
    const struct { int w, h, scale; DisplayRect r; } cases[] = {
        {1920, 1080, 4, {320, 60, 1280, 960}},
        {1280, 960, 4, {0, 0, 1280, 960}},
        {1365, 768, 3, {202, 24, 960, 720}},  // odd borders: the extra pixel goes right and down
        {1280, 1024, 4, {0, 32, 1280, 960}},
    };
    for (const auto& c : cases) {
        DisplayRect r = Display_Letterbox(c.w, c.h, c.scale);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w);
        EXPECT_EQ(r.h, c.r.h);
    }
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

uint32_t pixel(const SDL_Surface* s, int x, int y) {
    const uint8_t* row = (const uint8_t*)s->pixels + (size_t)y * s->pitch;
    return s->format->BytesPerPixel == 2 ? ((const uint16_t*)row)[x] : ((const uint32_t*)row)[x];
}

// Every output pixel is the input pixel it covers, in the output's format;
// everything outside the picture's rectangle keeps the border value.
TEST(Display, ScaledFrameRepeatsEachPixelScaleByScale) {
    Surface in(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0));
    uint16_t* px = (uint16_t*)in->pixels;
    for (int i = 0; i < 320 * 240; ++i) px[i] = (uint16_t)(i * 2654435761u >> 13);
    px[0] = 0xFFFF;  // white
    px[1] = 0x0000;  // black
    px[2] = 0xF800;  // full red

    const struct { int bpp, scale, w, h; } cases[] = {
        {16, 1, 320, 240}, {16, 3, 960, 720}, {32, 2, 640, 480}, {32, 3, 960, 720}, {32, 4, 1300, 980},
    };
    auto palette = std::make_unique<DisplayPalette>();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, scale " << c.scale);
        Surface out(c.bpp == 16 ? SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, 16, 0xF800, 0x07E0, 0x001F, 0)
                                : SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, 32, 0xFF0000, 0xFF00, 0xFF, 0));
        const uint32_t border = 0x5A5A;
        SDL_FillRect(out.get(), nullptr, border);
        Display_BuildPalette(out.get(), palette.get());
        DisplayRect r = Display_Letterbox(c.w, c.h, c.scale);
        Display_ScaleFrame(in.get(), out.get(), r.x, r.y, c.scale, *palette);

        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                uint32_t want = border;
                if (inside) {
                    uint16_t v = px[((y - r.y) / c.scale) * 320 + (x - r.x) / c.scale];
                    // A 16-bit output takes the pixel itself.
                    want = c.bpp == 16 ? v : palette->value[v];
                }
                ASSERT_EQ(pixel(out.get(), x, y), want) << x << "," << y;
            }
        if (c.bpp == 32) {
            // Levels are widened by repeating their top bits: white is white.
            EXPECT_EQ(pixel(out.get(), r.x, r.y), 0xFFFFFFu);
            EXPECT_EQ(pixel(out.get(), r.x + c.scale, r.y), 0u);
            EXPECT_EQ(pixel(out.get(), r.x + 2 * c.scale, r.y), 0xFF0000u);
        }
    }
}

// A frame shown as spans of its changed pixels over the frame before ends
// as the whole frame scaled afresh.
TEST(Display, ScalingTheChangedSpansGivesTheWholeNewFrame) {
    Surface in(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0));
    uint16_t* px = (uint16_t*)in->pixels;
    for (int i = 0; i < 320 * 240; ++i) px[i] = (uint16_t)(i * 2654435761u >> 13);
    auto palette = std::make_unique<DisplayPalette>();
    for (int bpp : {16, 32}) {
        SCOPED_TRACE(::testing::Message() << bpp << " bpp");
        auto make = [bpp] {
            return Surface(bpp == 16 ? SDL_CreateRGBSurface(SDL_SWSURFACE, 1300, 980, 16, 0xF800, 0x07E0, 0x001F, 0)
                                     : SDL_CreateRGBSurface(SDL_SWSURFACE, 1300, 980, 32, 0xFF0000, 0xFF00, 0xFF, 0));
        };
        Surface spans = make(), whole = make();
        Display_BuildPalette(spans.get(), palette.get());
        Display_ScaleFrame(in.get(), spans.get(), 10, 20, 4, *palette);
        // Spans at the edges, in the middle and one pixel wide.
        const struct { int row, left, right; } changes[] = {{0, 0, 5}, {7, 300, 319}, {100, 17, 17}, {239, 0, 319}};
        for (const auto& c : changes) {
            for (int x = c.left; x <= c.right; ++x) px[c.row * 320 + x] ^= 0x1234;
            Display_ScaleSpan(in.get(), spans.get(), 10, 20, 4, *palette, c.row, c.left, c.right);
        }
        SDL_FillRect(whole.get(), nullptr, 0);
        Display_ScaleFrame(in.get(), whole.get(), 10, 20, 4, *palette);
        for (int y = 20; y < 20 + 960; ++y)
            ASSERT_EQ(std::memcmp((const uint8_t*)spans->pixels + (size_t)y * spans->pitch + 10 * (bpp / 8),
                                  (const uint8_t*)whole->pixels + (size_t)y * whole->pitch + 10 * (bpp / 8),
                                  (size_t)1280 * (bpp / 8)),
                      0)
                << "row " << y;
        for (const auto& c : changes)
            for (int x = c.left; x <= c.right; ++x) px[c.row * 320 + x] ^= 0x1234;
    }
}

// The span of a changed row runs from its first changed pixel to its last,
// wherever they fall among the pixels compared together.
TEST(Display, ChangedSpanRunsFromTheFirstChangedPixelToTheLast) {
    const struct { int first, last; } cases[] = {
        {0, 0}, {319, 319}, {0, 319}, {3, 4}, {4, 7}, {5, 5}, {158, 161}, {1, 318}, {316, 319},
    };
    uint16_t old[320], row[320];
    for (int i = 0; i < 320; ++i) old[i] = (uint16_t)(i * 40503u);
    for (const auto& c : cases) {
        std::memcpy(row, old, sizeof row);
        row[c.first] ^= 0x0001;
        row[c.last] ^= 0x8000;
        int first = -1, last = -1;
        EXPECT_TRUE(Display_ChangedSpan(row, old, &first, &last));
        EXPECT_EQ(first, c.first) << c.first << ".." << c.last;
        EXPECT_EQ(last, c.last) << c.first << ".." << c.last;
    }
    int first = -1, last = -1;
    EXPECT_FALSE(Display_ChangedSpan(old, old, &first, &last));
    EXPECT_EQ(first, -1);
}

// SDL's timer thread wakes about a thousand times a second even with no
// timer set; the game sets none, so it is gone once the screen is open.
TEST(Display, OpeningTheScreenStopsSdlsTimerThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0 || !SDL_WasInit(SDL_INIT_TIMER)) std::exit(2);
            if (!Display_Open()) std::exit(3);
            std::exit(SDL_WasInit(SDL_INIT_TIMER) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
