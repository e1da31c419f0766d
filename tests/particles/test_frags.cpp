/*
 * Checks how frags age, move, bounce and are painted as small orange rectangles on a 160 × 120
 * surface. Process_Frags moves each frag and paints it with a random width and height. Move_Frags
 * makes the same moves and draws without painting, and Draw_Frags paints without changing the
 * frags or the generator. The tests measure the picture through Orange and compare the generator
 * with a reference run. Pictures add up on the surface, so it has to be cleared before each frame
 * that is measured.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "core/screen.h"
#include "particles/frags.h"
#include "particles/particle_fixture.h"

namespace particles_test {
namespace {

// A 160 × 120 playfield surface as BackBufferH; no window needed.
class FragTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        field_ = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(field_, nullptr);
        BackBufferH = field_;
        // On this 5-6-5 surface the colour packs to 0xFCC6, so painted pixels can be told from the
        // cleared 0.
        orange_ = (uint16_t)SDL_MapRGB(field_->format, 255, 153, 51);
        Clear();
    }
    void TearDown() override {
        ParticleTest::TearDown();  // BackBufferH goes back when the fixture ends
        SDL_FreeSurface(field_);
    }
    void Clear() { SDL_FillRect(field_, nullptr, 0); }
    uint16_t Pixel(int x, int y) const {
        // The pitch is in bytes and may include padding, so the row step is half the pitch, not
        // the width.
        return ((const uint16_t*)field_->pixels)[y * (field_->pitch / 2) + x];
    }
    // The bounding box and count of orange pixels.
    struct Box {
        // The edges start the wrong way round so that the first pixel found sets all four. An
        // empty picture keeps count 0 and right at -1.
        int left = 999, top = 999, right = -1, bottom = -1, count = 0;
    };
    Box Orange() const {
        Box b;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                if (Pixel(x, y) == 0) continue;
                // A pixel of another colour fails here but still counts towards the box.
                EXPECT_EQ(Pixel(x, y), orange_);
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
        return b;
    }

    SDL_Surface* field_ = nullptr;
    uint16_t orange_ = 0;
};

// The counter starts at 1 and goes up by one a frame. It stands at 7 after the sixth frame and
// reaches the life of 8 in the seventh, where the frag is removed before it is drawn.
TEST_F(FragTest, LifeEightIsDrawnInSixFramesWithTwoDrawsEach) {
    int w[6], h[6];
    const RngState expected = ReferenceAfter(kSeed, [&] {
        for (int i = 0; i < 6; ++i) {
            w[i] = Prange2(2, 4);
            h[i] = Prange2(2, 4);
        }
    });
    init_genrand(kSeed);
    ASSERT_EQ(Start_Frag(1, 7, 8, 10 * kOne, 20 * kOne, kOne, 0), 1);
    for (int frame = 0; frame < 6; ++frame) {
        Clear();
        Process_Frags();
        ASSERT_EQ(nFrag, 1) << frame;
        const Box b = Orange();
        EXPECT_EQ(b.left, 11 + frame) << "moved before drawing";
        EXPECT_EQ(b.top, 20);
        EXPECT_EQ(b.right - b.left + 1, w[frame]) << frame;
        EXPECT_EQ(b.bottom - b.top + 1, h[frame]) << frame;
        EXPECT_EQ(b.count, w[frame] * h[frame]);
    }
    Clear();
    Process_Frags();
    EXPECT_EQ(nFrag, 0) << "removed in the seventh frame";
    EXPECT_EQ(Orange().count, 0) << "and not drawn then";
    EXPECT_EQ(RngState::Capture(), expected) << "the removal frame draws nothing";
}

TEST_F(FragTest, OnlyDrawnFragsDrawTheirSizesNewestFirst) {
    Start_Frag(1, 7, 8, 5 * kOne, 5 * kOne, 0, 0);     // oldest: drawn
    Start_Frag(1, 7, 8, 50 * kOne, 50 * kOne, 0, 0);   // removed this frame
    // One step short of its life of 8, so this frag goes in the next call.
    fragUseLink->counter = 7;
    Start_Frag(1, 7, 8, 100 * kOne, 90 * kOne, 0, 0);  // newest: drawn first
    int w_new = 0, h_new = 0, w_old = 0, h_old = 0;
    // Four draws, not six: the removed frag takes none, and the newest takes its pair first
    // because the list is walked from its head.
    const RngState expected = ReferenceAfter(kSeed, [&] {
        w_new = Prange2(2, 4);
        h_new = Prange2(2, 4);
        w_old = Prange2(2, 4);
        h_old = Prange2(2, 4);
    });
    init_genrand(kSeed);
    Process_Frags();
    EXPECT_EQ(RngState::Capture(), expected);
    EXPECT_EQ(nFrag, 2);
    int newest = 0, oldest = 0, removed = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            if (Pixel(x, y) != orange_) continue;
            // Rectangles are at most 4 pixels wide and start at columns 5, 50 and 100, so the
            // column alone tells which frag a pixel belongs to.
            if (x >= 100) ++newest;
            else if (x >= 50) ++removed;
            else ++oldest;
        }
    EXPECT_EQ(newest, w_new * h_new);
    EXPECT_EQ(oldest, w_old * h_old);
    EXPECT_EQ(removed, 0);
}

TEST_F(FragTest, RectanglesAreClippedToThePlayfield) {
    // A seed whose first two draws are both 4 gives the largest rectangle, so the clipped part is
    // known exactly. At x = 159 one of the four columns is left, and at y = 118 two of the four
    // rows.
    const uint32_t seed = FindSeed(1, [] { return Prange2(2, 4) == 4 && Prange2(2, 4) == 4; });
    struct Case {
        int x, y;
        int left, top, right, bottom;
    } cases[] = {
        {159, 50, 159, 50, 159, 53},    // one column at the right edge
        {159, 119, 159, 119, 159, 119}, // one pixel in the corner
        {10, 118, 10, 118, 13, 119},    // two rows at the bottom
    };
    for (const Case& c : cases) {
        Init_Reset_Frags();
        Clear();
        Start_Frag(1, 7, 8, c.x * kOne, c.y * kOne, 0, 0);
        init_genrand(seed);
        Process_Frags();
        const Box b = Orange();
        EXPECT_EQ(b.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(b.top, c.top);
        EXPECT_EQ(b.right, c.right);
        EXPECT_EQ(b.bottom, c.bottom);
        // The box must be filled completely: the first case leaves 1 × 4 = 4 pixels.
        EXPECT_EQ(b.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
    }
}

TEST_F(FragTest, FragsFallAndBounceLikeParticles) {
    GlobalState.particleGravityX = 3;
    GlobalState.particleGravityY = 2621;
    // Gravity is added before the move, so the x velocity becomes 32771 and carries the frag just
    // past column 160. In y it moves only 2721/65536 of a pixel beyond 119, and that is enough to
    // bounce too.
    Start_Frag(1, 7, 8, 159 * kOne + kOne / 2, 119 * kOne, kOne / 2, 100);
    Process_Frags();
    const Frag* f = fragUseLink;
    EXPECT_EQ(f->x, 159 * kOne);
    EXPECT_EQ(f->xv, -22939) << "trunc(-(32768 + 3) × 0.7)";
    EXPECT_EQ(f->y, 119 * kOne);
    EXPECT_EQ(f->yv, -1904) << "trunc(-(100 + 2621) × 0.7)";
    EXPECT_EQ(f->counter, 2);
}

TEST_F(FragTest, WithoutASurfaceFragsStillAgeAndDraw) {
    BackBufferH = nullptr;
    Start_Frag(1, 7, 8, 10 * kOne, 10 * kOne, 0, 0);
    // Six drawn frames at two draws each make 12, and the seventh frame only removes the frag.
    const RngState expected = ReferenceAfter(kSeed, [] {
        for (int i = 0; i < 12; ++i) Prange2(2, 4);
    });
    init_genrand(kSeed);
    for (int frame = 0; frame < 7; ++frame) Process_Frags();
    EXPECT_EQ(nFrag, 0);
    EXPECT_EQ(RngState::Capture(), expected) << "replays see the same draws with or without a picture";
}

TEST_F(FragTest, WhilePausedFragsAreDrawnWhereTheyStand) {
    Start_Frag(1, 7, 8, 10 * kOne, 20 * kOne, kOne, kOne);
    const Frag before = *fragUseLink;
    init_genrand(kSeed);
    const RngState untouched = RngState::Capture();
    // Twenty calls are well beyond the six frames this frag would last, so any ageing would show.
    // The fixed 3 × 3 size is what lets a pause paint without touching the generator.
    for (int frame = 0; frame < 20; ++frame) {
        Clear();
        Draw_Frags();
        const Box b = Orange();
        EXPECT_EQ(b.left, 10);
        EXPECT_EQ(b.top, 20);
        EXPECT_EQ(b.count, 9) << "3 x 3";
    }
    EXPECT_EQ(nFrag, 1) << "no frag ages away during a pause";
    EXPECT_EQ(std::memcmp(fragUseLink, &before, sizeof before), 0);
    EXPECT_EQ(RngState::Capture(), untouched) << "a replay cannot draw what a pause would";
}

TEST_F(FragTest, MovingWithoutDrawingMakesTheSameDraws) {
    Start_Frag(1, 7, 8, 10 * kOne, 20 * kOne, kOne, 0);
    Start_Frag(1, 7, 8, 30 * kOne, 20 * kOne, 0, kOne);
    init_genrand(kSeed);
    for (int frame = 0; frame < 3; ++frame) Process_Frags();
    const RngState drawn = RngState::Capture();
    const Frag first = frags[0], second = frags[1];
    // The reset puts the free list back in array order, so the second run gets the same two
    // records. Without that, the links inside them could differ and the byte comparison would
    // fail.
    Init_Reset_Frags();
    Start_Frag(1, 7, 8, 10 * kOne, 20 * kOne, kOne, 0);
    Start_Frag(1, 7, 8, 30 * kOne, 20 * kOne, 0, kOne);
    // Removes the first run's picture, so any orange left at the end would have been painted by
    // Move_Frags.
    Clear();
    init_genrand(kSeed);
    for (int frame = 0; frame < 3; ++frame) Move_Frags();
    EXPECT_EQ(RngState::Capture(), drawn);
    EXPECT_EQ(std::memcmp(&frags[0], &first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(&frags[1], &second, sizeof second), 0);
    EXPECT_EQ(Orange().count, 0);
}

}  // namespace
}  // namespace particles_test
