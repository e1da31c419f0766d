/*
 * Checks the integer arithmetic and lookup tables the game computes with: 16.16 fixed-point
 * conversion and distance, saturating and wrapping operations, sine, cosine and refraction tables,
 * and the particle palette. The tables are globals that stay unusable until their Build function
 * has run, so tests that read the angle or refraction tables use the fixture, while the palette
 * test builds its own against a surface format. Expected values are exact integers, so a change in
 * rounding fails as surely as a wrong formula.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <cmath>
#include <cstdint>

#include "core/fixed.h"

namespace {

class Tables : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the tests only read the tables, so they can
    // share them.
    static void SetUpTestSuite() {
        Build_Sin_Cos_Tables();
        Build_Refraction_Table();
    }
};

TEST_F(Tables, AngleTablesHaveTheirWorkedValues) {
    // With turns set, the index counts 1024 steps to the circle instead of degrees, so 128 is 45
    // degrees. Values are truncated: 0.70711 * 65536 is 46340.95 and is stored as 46340.
    struct Case { bool turns; int index; int32_t cos, sin; };
    const Case cases[] = {
        {false, 0, 65536, 0},      {false, 45, 46340, 46340}, {false, 90, 0, 65536},
        {false, 180, -65536, 0},   {false, 270, 0, -65536},   {false, 360, 65536, 0},
        {true, 1, 65534, 402},     {true, 128, 46340, 46340}, {true, 256, 0, 65536},
        {true, 512, -65536, 0},    {true, 768, 0, -65536},    {true, 1023, 65534, -402},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.turns ? "turns " : "degrees ") << c.index);
        EXPECT_EQ(c.turns ? cos_look2[c.index] : cos_look[c.index], c.cos);
        EXPECT_EQ(c.turns ? sin_look2[c.index] : sin_look[c.index], c.sin);
    }
}

TEST(FixedPoint, FloatToFixedTruncatesTowardZero) {
    EXPECT_EQ(FloatToFixed(1.5f), 98304);
    EXPECT_EQ(FloatToFixed(2.25f), 147456);
    EXPECT_EQ(FloatToFixed(-1.0f / 65536.0f * 1.5f), -1);  // -1.5 units -> -1
    EXPECT_EQ(FloatToFixed(1.0f / 65536.0f * 0.75f), 0);
}

TEST(FixedPoint, FastDistanceApproximatesLength) {
    const int32_t one = 65536;
    // The estimate is the larger component plus 3/8 of the smaller, signs ignored: 4 + 3 * 3/8 =
    // 5.125, where the true length is 5.
    EXPECT_EQ(Fixed_Fast_Distance_2D(3 * one, 4 * one), 5 * one + one / 8);  // 5.125
    EXPECT_EQ(Fixed_Fast_Distance_2D(one, one), one + 3 * one / 8);          // 1.375
    EXPECT_EQ(Fixed_Fast_Distance_2D(one, 0), one);
    EXPECT_EQ(Fixed_Fast_Distance_2D(0, 0), 0);
    EXPECT_EQ(Fixed_Fast_Distance_2D(-3 * one, 4 * one), Fixed_Fast_Distance_2D(3 * one, -4 * one));
    // Components whose sum or absolute value leaves 32 bits: the length stops
    // at the top of the range instead of overflowing.
    EXPECT_EQ(Fixed_Fast_Distance_2D(INT32_MIN, 0), INT32_MAX);
    // The estimate would be 0x60000000 + 0x24000000 = 0x84000000, past INT32_MAX.
    EXPECT_EQ(Fixed_Fast_Distance_2D(0x60000000, 0x60000000), INT32_MAX);
    // Spells out the 3/8 as the whole smaller component, minus its half, minus its quarter, plus
    // its eighth, giving 0x46000000.
    EXPECT_EQ(Fixed_Fast_Distance_2D(0x40000000, -0x10000000), 0x40000000 + 0x10000000 - 0x08000000 - 0x04000000 + 0x02000000);
}

// Ship motion from any replay header: conversions that saturate and sums
// that wrap, each equal to the plain operation while in range.
TEST(FixedPoint, OutOfRangeMotionStaysDefined) {
    struct Case { float f; int32_t expected; };
    // 2147483520 is the largest float below 2^31, so it must convert exactly, while 2^31 itself
    // already saturates. NaN has no nearest integer and gives 0.
    const Case conversions[] = {
        {1.75f, 1}, {-1.75f, -1}, {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN},
        {2147483648.0f, INT32_MAX}, {-3e9f, INT32_MIN}, {1e30f, INT32_MAX}, {NAN, 0},
    };
    for (const Case& c : conversions) EXPECT_EQ(FloatToInt32(c.f), c.expected) << c.f;
    EXPECT_EQ(Wrap_Add(5, -7), -2);
    EXPECT_EQ(Wrap_Add(0x4C800000, 0x5A000000), (int32_t)0xA6800000);
    EXPECT_EQ(Wrap_Add(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(Wrap_Neg(7), -7);
    // The positive counterpart does not fit in 32 bits, so the negation wraps back to the same
    // value.
    EXPECT_EQ(Wrap_Neg(INT32_MIN), INT32_MIN);
}

TEST_F(Tables, RefractionTableHasItsWorkedValues) {
    const struct { int d; int value; } cases[] = {
        {0, 0}, {7, 0}, {-7, 0}, {12, 1}, {16, 2}, {40, 5}, {100, 14}, {200, 28},
        {254, 36}, {255, 36}, {-256, 36}, {-100, 14},
    };
    // Slopes run from -256 to 255 and are stored at d + 256, which keeps the index within 0 to
    // 511.
    for (const auto& c : cases) EXPECT_EQ(refractionTable[c.d + 256], c.value) << "d = " << c.d;
    // Between 8 and 11 the exact value is 1, which counts as none, on every
    // machine alike.
    for (int d = 8; d <= 11; ++d) {
        EXPECT_EQ(refractionTable[d + 256], 0) << "d = " << d;
        EXPECT_EQ(refractionTable[-d + 256], 0) << "d = " << -d;
    }
}

TEST_F(Tables, RefractionLookupClampsSlopesOutsideTheTable) {
    // Slopes beyond either end take the entry at that end.
    EXPECT_EQ(RefractionAt(-5000), refractionTable[0]);
    EXPECT_EQ(RefractionAt(30000), refractionTable[511]);
    EXPECT_EQ(RefractionAt(40), 5);
}

TEST(Palette, MapsTheRampsAgainstTheScreenFormat) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 16, 0xF800, 0x07E0, 0x001F, 0);
    // Fatal, because the next line dereferences s.
    ASSERT_NE(s, nullptr);
    Build_Particle_Palette(s->format);
    EXPECT_EQ(RGBColour_range[0], 0xF800);   // 255, 0, 0
    EXPECT_EQ(RGBColour_range[6], 0x001F);   // 0, 0, 255
    EXPECT_EQ(RGBColour_range[8], RGBColour_range[9]);  // the blues repeat
    EXPECT_EQ(RGBColour_range[18], 0xFFFF);  // white
    // The colour 255, 204, 102 packs into 5, 6 and 5 bits as 31, 51 and 12, which is 0xFE6C.
    EXPECT_EQ(RGBColour_range[47], (uint16_t)((31 << 11) | ((204 >> 2) << 5) | (102 >> 3)));
    SDL_FreeSurface(s);
}

TEST(Palette, RampNumbersOutsideTheTableAreClamped) {
    EXPECT_EQ(ClampRamp(7), 7);
    EXPECT_EQ(ClampRamp(0), 0);
    // Despite the name, a number above the range becomes 0, not the nearest ramp, 7.
    EXPECT_EQ(ClampRamp(8), 0);
    EXPECT_EQ(ClampRamp(-1), 0);
    EXPECT_EQ(ClampRamp(65535), 0);
}

}  // namespace
