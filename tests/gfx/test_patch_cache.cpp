/*
 * Checks that a cached drawing step leaves the same pixels as running the step directly, and that
 * it is rerun just when its key or the pixels under its rows differ from last time. The fixture
 * fills a small surface with a known pattern, runs the step once directly for the expected
 * picture, then refills and goes through the cache. A shared counter tells a rerun from a
 * copy-back.
 */
#include "gfx/patch_cache.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A step that darkens rows 2 to 4 of an 8 × 6 picture by what is under it:
// its result depends on the pixels, so a wrong copy-back shows.
struct PatchCacheTest : ::testing::Test {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 6, 16, 0xF800, 0x07E0, 0x001F, 0);
    int draws = 0;
    PatchCache cache;
    ~PatchCacheTest() override { SDL_FreeSurface(s); }
    uint16_t& px(int x, int y) { return ((uint16_t*)s->pixels)[y * (s->pitch / 2) + x]; }
    // 7x + 31y differs for each of the 48 pixels, so a copy shifted by a row or column cannot
    // match.
    void fill(uint16_t base) {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) px(x, y) = (uint16_t)(base + 7 * x + 31 * y);
    }
    void step(SDL_Surface* target) {
        ++draws;
        for (int y = 2; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                uint16_t& p = ((uint16_t*)target->pixels)[y * (target->pitch / 2) + x];
                // With base 100, pixel (7, 4) holds 100 + 49 + 124 = 273, which becomes 136 ^ 28 =
                // 148.
                p = (uint16_t)((p >> 1) ^ (uint16_t)(x * y));
            }
    }
    std::vector<uint16_t> drawn_directly(uint16_t base) {
        fill(base);
        step(s);
        // The direct run is taken off again so that the counter holds just the runs made by the
        // cache.
        --draws;
        return std::vector<uint16_t>((uint16_t*)s->pixels, (uint16_t*)s->pixels + s->pitch / 2 * 6);
    }
    std::vector<uint16_t> through_cache(uint16_t base, const char* key, void (*change)(PatchCacheTest*) = nullptr) {
        fill(base);
        if (change) change(this);
        cache.Draw(s, 2, 3, key, [this] { step(s); });
        return std::vector<uint16_t>((uint16_t*)s->pixels, (uint16_t*)s->pixels + s->pitch / 2 * 6);
    }
};

// The table is one sequence on one cache, so the order of its rows matters. "Back as before" draws
// again because the changed pixel replaced what was kept for k1. Flipping the low bit of (7, 4)
// turns 273 into 272, and both halve to 136, so there the count, not the picture, shows that the
// input was compared.
TEST_F(PatchCacheTest, CopiesBackOnlyWhatTheSameStepOverTheSamePixelsLeft) {
    struct Step {
        const char* what;
        uint16_t base;
        const char* key;
        void (*change)(PatchCacheTest*);
        bool draws;
    } steps[] = {
        {"first time", 100, "k1", nullptr, true},
        {"same pixels, same key", 100, "k1", nullptr, false},
        {"again", 100, "k1", nullptr, false},
        {"a pixel outside the rows", 100, "k1", [](PatchCacheTest* t) { t->px(3, 0) ^= 1; }, false},
        {"a pixel inside the rows", 100, "k1", [](PatchCacheTest* t) { t->px(7, 4) ^= 1; }, true},
        {"back as before", 100, "k1", nullptr, true},
        {"another key", 100, "k2", nullptr, true},
        {"other pixels", 900, "k2", nullptr, true},
        {"those again", 900, "k2", nullptr, false},
    };
    for (const Step& st : steps) {
        const int before = draws;
        std::vector<uint16_t> expected;
        // The change has to fall between the fill and the step, which drawn_directly leaves no
        // room for.
        if (st.change) {
            fill(st.base);
            st.change(this);
            step(s);
            --draws;
            expected.assign((uint16_t*)s->pixels, (uint16_t*)s->pixels + s->pitch / 2 * 6);
        } else {
            expected = drawn_directly(st.base);
        }
        EXPECT_EQ(through_cache(st.base, st.key, st.change), expected) << st.what;
        EXPECT_EQ(draws - before, st.draws ? 1 : 0) << st.what;
    }
    EXPECT_EQ(cache.drawn(), 5u);
    EXPECT_EQ(cache.reused(), 4u);
}

// Rows 4 to 6 run past the last row, 5. The 32-bit surface gets rows that do fit, so its depth
// alone keeps it out of the cache. Repeating each call shows that nothing was kept.
TEST_F(PatchCacheTest, RowsOutsideTheSurfaceOrAnotherDepthJustDraw) {
    fill(5);
    cache.Draw(s, 4, 3, "k", [this] { ++draws; });
    cache.Draw(s, 4, 3, "k", [this] { ++draws; });
    SDL_Surface* deep = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 6, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    cache.Draw(deep, 0, 2, "k", [this] { ++draws; });
    cache.Draw(deep, 0, 2, "k", [this] { ++draws; });
    SDL_FreeSurface(deep);
    EXPECT_EQ(draws, 4);
    EXPECT_EQ(cache.reused(), 0u);
}

}  // namespace
