/*
 * Draws particles over a playfield and checks, pixel by pixel, the doubled picture that reaches
 * the screen. A test places particles with Add, lets Process_Particles turn them into the drawing
 * list, and Draw_Particles then plots that list into the playfield and scales it up. The last two
 * tests call BlitDoubled directly with destinations of other sizes or depth. The order matters,
 * because drawing reads the list that the last pass left behind.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "core/fixed.h"
#include "core/screen.h"
#include "particles/particle_fixture.h"
#include "particles/render.h"
#include "particles/simulation.h"
#include "support.h"

namespace particles_test {
namespace {

// A 320 × 240 screen and a 160 × 120 playfield, both RGB565, no window.
class RenderTest : public ParticleTest {
protected:
    // The screen starts white and the playfield black, so a screen pixel that the doubling missed
    // shows up as 0xFFFF.
    void SetUp() override {
        ParticleTest::SetUp();
        screen_.reset(new testing_support::ScratchScreen());
        field_ = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(field_, nullptr);
        BackBufferH = field_;
        SDL_FillRect(field_, nullptr, 0);
        SDL_FillRect(screenBufferH, nullptr, 0xFFFF);
    }
    void TearDown() override {
        ParticleTest::TearDown();
        SDL_FreeSurface(field_);
        screen_.reset();
    }
    // Works only for 16-bit surfaces: the pitch is in bytes and is halved to count pixels.
    // Coordinates are not checked.
    static uint16_t& At(SDL_Surface* s, int x, int y) {
        return ((uint16_t*)s->pixels)[y * (s->pitch / 2) + x];
    }

    std::unique_ptr<testing_support::ScratchScreen> screen_;
    SDL_Surface* field_ = nullptr;
};

// y * 160 + x gives each playfield pixel its own value, at most 19199, so a shifted row or column
// can't pass. Screen pixel (5, 3), for example, must show playfield pixel (2, 1), which holds 162.
TEST_F(RenderTest, WithoutParticlesThePlayfieldIsStillDoubledOverTheWholeScreen) {
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) At(field_, x, y) = (uint16_t)(y * 160 + x);
    nHostParticles = 0;
    Draw_Particles();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(At(screenBufferH, x, y), (uint16_t)((y / 2) * 160 + x / 2)) << x << "," << y;
}

TEST_F(RenderTest, ParticleInTheCornerCoversFourScreenPixels) {
    Add(3, 159, 119, kOne, kOne)->colour = 40;  // pushed into the corner by the walls
    Process_Particles();
    ASSERT_EQ(nHostParticles, 1);
    Draw_Particles();
    // Four matches, all within columns 318 to 319 and rows 238 to 239, leave room for no stray or
    // missing pixel.
    int coloured = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (At(screenBufferH, x, y) == RGBColour_range[40]) {
                ++coloured;
                EXPECT_GE(x, 318);
                EXPECT_GE(y, 238);
            }
    EXPECT_EQ(coloured, 4);
    EXPECT_EQ(At(field_, 159, 119), RGBColour_range[40]) << "plotted into the playfield first";
}

TEST_F(RenderTest, LaterEntriesAreDrawnOverEarlierOnes) {
    Particle* older = Add(3, 70, 30);
    Particle* newer = Add(3, 70, 30);
    older->colour = 5;
    newer->colour = 17;
    Process_Particles();
    ASSERT_EQ(nHostParticles, 2);
    Draw_Particles();
    EXPECT_EQ(At(screenBufferH, 140, 60), RGBColour_range[5]) << "the older particle, listed later, wins";
    EXPECT_EQ(At(screenBufferH, 141, 61), RGBColour_range[5]);
}

TEST_F(RenderTest, DoublingFollowsTheDestinationPitch) {
    // A destination wider than the copy, as a padded screen would be.
    SDL_Surface* wide = SDL_CreateRGBSurface(SDL_SWSURFACE, 330, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(wide, nullptr);
    SDL_FillRect(wide, nullptr, 0xFFFF);
    // x fills the low byte and y the high byte; the largest value is 30623, so no copied pixel can
    // look like the 0xFFFF margin.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) At(field_, x, y) = (uint16_t)(x ^ (y << 8));
    SDL_Rect rect = {0, 0, 160, 120};
    BlitDoubled(wide, field_, rect);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) ASSERT_EQ(At(wide, x, y), (uint16_t)((x / 2) ^ ((y / 2) << 8))) << x << "," << y;
        for (int x = 320; x < 330; ++x) ASSERT_EQ(At(wide, x, y), 0xFFFF) << "beyond the copy";
    }
    SDL_FreeSurface(wide);
}

// small has the right depth but can't hold 320 × 240 pixels; deep has the size but 32 bits a
// pixel.
TEST_F(RenderTest, TooSmallOrWrongDepthSurfacesAreLeftAlone) {
    SDL_Surface* small = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 100, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* deep = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(deep, nullptr);
    SDL_FillRect(small, nullptr, 0x1234);
    SDL_FillRect(deep, nullptr, 0x123456);
    SDL_FillRect(field_, nullptr, 0x0F0F);
    SDL_Rect rect = {0, 0, 160, 120};
    BlitDoubled(small, field_, rect);
    BlitDoubled(deep, field_, rect);
    EXPECT_EQ(At(small, 0, 0), 0x1234);
    EXPECT_EQ(At(small, 199, 99), 0x1234);
    EXPECT_EQ(((uint32_t*)deep->pixels)[0], 0x123456u);
    SDL_FreeSurface(small);
    SDL_FreeSurface(deep);
}

}  // namespace
}  // namespace particles_test
