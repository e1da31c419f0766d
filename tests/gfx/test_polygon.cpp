// Lines, the screen clipper, rotation and polygon outlines.

#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/fixed.h"
#include "core/screen.h"
#include "gfx/polygon.h"
#include "support.h"

namespace {

using Pixel = std::pair<int, int>;

struct Canvas {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(320 * 240, 0);
    std::set<Pixel> Set(uint16_t colour) const {
        std::set<Pixel> out;
        for (int i = 0; i < 320 * 240; ++i)
            if (pixels[i] == colour) out.insert({i % 320, i / 320});
        return out;
    }
};

TEST(LineTest, BresenhamDrawsBothEndsAndSteps) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<Pixel> want;
    };
    const Case cases[] = {
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},  // drawn from its own start
        {5, 5, 5, 5, {{5, 5}}},
        {10, 0, 11, 4, {{10, 0}, {10, 1}, {11, 2}, {11, 3}, {11, 4}}},
        {319, 239, 316, 239, {{316, 239}, {317, 239}, {318, 239}, {319, 239}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        Canvas canvas;
        EXPECT_EQ(Draw_Line16(c.x1, c.y1, c.x2, c.y2, 7, canvas.pixels.data()), 1);
        EXPECT_EQ(canvas.Set(7), c.want);
    }
}

TEST(ClipTest, SegmentsAreCutToTheScreen) {
    struct Case {
        int in[4];
        int result;
        int out[4];
    };
    const Case cases[] = {
        {{-10, 50, 10, 50}, 1, {0, 50, 10, 50}},
        {{300, 10, 340, 10}, 1, {300, 10, 319, 10}},
        {{10, -20, 10, 300}, 1, {10, 0, 10, 239}},
        {{5, 6, 100, 200}, 1, {5, 6, 100, 200}},       // inside: unchanged
        {{-5, -5, -1, 300}, 0, {-5, -5, -1, 300}},     // both left of the screen
        {{-10, -10, 400, -5}, 0, {-10, -10, 400, -5}}, // both above, different sides
        {{-20, 0, 0, -20}, 0, {-20, 0, 0, -20}},       // misses the corner
        // The first end rounds its crossing by half a pixel: a crossing
        // sum of -1 becomes column 0 ...
        {{12, -7, -1, 0}, 1, {0, 0, 0, 0}},
        // ... the second end on a single edge keeps the plain sum, so the
        // same segment the other way round is rejected.
        {{-1, 0, 12, -7}, 0, {-1, 0, 12, -7}},
        // At a corner the second end rounds too: row 0 is met at -3 + 2 =
        // -1, rounded to 0 and kept (the plain sum would try column 0 and
        // land at row 5).
        {{1, 13, -3, -19}, 1, {1, 13, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in[0] << "," << c.in[1] << " -> " << c.in[2] << "," << c.in[3]);
        int p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(Clip_Screen_Line(&p[0], &p[1], &p[2], &p[3]), c.result);
        EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(c.out, c.out + 4));
    }
}

TEST(ClipTest, ClippedLinesDrawOnlyTheVisiblePart) {
    Canvas canvas;
    EXPECT_EQ(Draw_Clip_Line16(-10, 50, 10, 50, 3, canvas.pixels.data()), 1);
    std::set<Pixel> want;
    for (int x = 0; x <= 10; ++x) want.insert({x, 50});
    EXPECT_EQ(canvas.Set(3), want);

    Canvas rejected;
    EXPECT_EQ(Draw_Clip_Line16(-5, -5, -1, 300, 3, rejected.pixels.data()), 1);
    EXPECT_TRUE(rejected.Set(3).empty());
}

class PolygonTest : public ::testing::Test {
protected:
    void SetUp() override { Build_Sin_Cos_Tables(); }
    testing_support::ScratchScreen screen;

    std::vector<uint16_t> ScreenPixels() const {
        std::vector<uint16_t> out(320 * 240);
        for (int y = 0; y < 240; ++y)
            std::memcpy(&out[y * 320], (const uint8_t*)screen.surface->pixels + y * screen.surface->pitch, 640);
        return out;
    }
    void ClearScreen() {
        std::memset(screen.surface->pixels, 0, (size_t)screen.surface->pitch * screen.surface->h);
    }
};

TEST_F(PolygonTest, RotationTurnsClockwiseOnScreen) {
    struct Case {
        int angle;
        float x, y;
    };
    const Case cases[] = {{256, 0, 6}, {768, 0, -6}, {-256, 0, -6}, {512, -6, 0}, {0, 6, 0}, {-1024, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Vertex2D v[1] = {{6, 0}};
        Polygon2D p{};
        p.vertexCount = 1;
        p.vertexList = v;
        EXPECT_EQ(Rotate_Polygon2D_Mat(&p, c.angle), 1);
        EXPECT_FLOAT_EQ(v[0].x, c.x);
        EXPECT_FLOAT_EQ(v[0].y, c.y);
    }
    // 128 turns by an eighth in single precision: c = s = 46340 / 65536.
    Vertex2D v[1] = {{6, 0}};
    Polygon2D p{};
    p.vertexCount = 1;
    p.vertexList = v;
    Rotate_Polygon2D_Mat(&p, 128);
    const float k = 46340.0f * (1.0f / 65536.0f);
    EXPECT_EQ(v[0].x, 6.0f * k);
    EXPECT_EQ(v[0].y, 6.0f * k);
}

TEST_F(PolygonTest, RepeatedTurnsAreComputedInSinglePrecision) {
    // The menu star is turned by 8 steps in place every frame, so its
    // vertices soon hold arbitrary floats.  After four turns of (8, 0) the
    // single-precision products and sums give y = 0x1.8f751cp+0; the same
    // sums formed in double precision and rounded once would give
    // 0x1.8f751ap+0.
    Vertex2D v[1] = {{8, 0}};
    Polygon2D p{};
    p.vertexCount = 1;
    p.vertexList = v;
    for (int turn = 0; turn < 4; ++turn) Rotate_Polygon2D_Mat(&p, 8);
    EXPECT_EQ(v[0].x, 0x1.f629d6p+2f);
    EXPECT_EQ(v[0].y, 0x1.8f751cp+0f);
}

TEST_F(PolygonTest, NullAndEmptyPolygons) {
    EXPECT_EQ(Rotate_Polygon2D_Mat(nullptr, 10), 0);
    EXPECT_EQ(Translate_Polygon2D(nullptr, 1, 1), 0);
    Polygon2D empty{};
    empty.state = 1;
    EXPECT_EQ(Rotate_Polygon2D_Mat(&empty, 10), 1);
    EXPECT_EQ(Draw_Polygon2D16(&empty), 1);
    EXPECT_EQ(Draw_Polygon2D16(nullptr), 0);

    Polygon2D p{};
    EXPECT_EQ(Translate_Polygon2D(&p, 3, -4), 1);
    EXPECT_EQ(Translate_Polygon2D(&p, 3, -4), 1);
    EXPECT_EQ(p.x0, 6);
    EXPECT_EQ(p.y0, -8);
}

TEST_F(PolygonTest, MatrixProductIncludesTheTranslationRow) {
    const float point[2] = {2, 3};
    const float m[3][2] = {{1, 10}, {100, 1000}, {0.5f, -0.5f}};
    float r[2];
    EXPECT_EQ(Mul_Point_Mat32(point, m, r), 1);
    EXPECT_FLOAT_EQ(r[0], 2 * 1 + 3 * 100 + 0.5f);
    EXPECT_FLOAT_EQ(r[1], 2 * 10 + 3 * 1000 - 0.5f);
}

TEST_F(PolygonTest, EightVerticesDrawEightSegmentsClosingTheOutline) {
    Vertex2D star[8] = {{0, -8}, {2, -2}, {8, 0}, {2, 2}, {0, 8}, {-2, 2}, {-8, 0}, {-2, -2}};
    Polygon2D p{};
    p.state = 1;
    p.vertexCount = 8;
    p.x0 = 100;
    p.y0 = 50;
    p.colour = 0xABCD1234;  // only the low 16 bits are the pixel value
    p.vertexList = star;
    ClearScreen();
    EXPECT_EQ(Draw_Polygon2D16(&p), 1);
    EXPECT_EQ(polygonPoints[8].x, polygonPoints[0].x);
    EXPECT_EQ(polygonPoints[8].y, polygonPoints[0].y);
    EXPECT_EQ(polygonPoints[2].x, 108);
    EXPECT_EQ(polygonPoints[2].y, 50);

    Canvas reference;
    for (int i = 0; i < 8; ++i) {
        const Vertex2D& a = star[i];
        const Vertex2D& b = star[(i + 1) % 8];
        Draw_Clip_Line16(100 + (int)a.x, 50 + (int)a.y, 100 + (int)b.x, 50 + (int)b.y, 0x1234,
                         reference.pixels.data());
    }
    std::vector<uint16_t> drawn = ScreenPixels();
    EXPECT_TRUE(drawn == reference.pixels);
    EXPECT_EQ(drawn[42 * 320 + 100], 0x1234);  // the closing segment reaches vertex 0
    EXPECT_EQ(drawn[48 * 320 + 98], 0x1234);

    // A polygon that is switched off draws nothing.
    ClearScreen();
    p.state = 0;
    EXPECT_EQ(Draw_Polygon2D16(&p), 0);
    std::vector<uint16_t> none = ScreenPixels();
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint16_t v) { return v == 0; }));
}

TEST_F(PolygonTest, VerticesAreTruncatedTowardZeroAndClipped) {
    Vertex2D v[2] = {{-3.7f, 0.9f}, {-500.0f, 0.9f}};
    Polygon2D p{};
    p.state = 1;
    p.vertexCount = 2;
    p.x0 = 2;
    p.y0 = 10;
    p.colour = 5;
    p.vertexList = v;
    ClearScreen();
    Draw_Polygon2D16(&p);
    EXPECT_EQ(polygonPoints[0].x, -1);  // 2 - 3.7 = -1.7 truncates to -1
    EXPECT_EQ(polygonPoints[0].y, 10);
    EXPECT_EQ(polygonPoints[1].x, -498);
    std::vector<uint16_t> drawn = ScreenPixels();
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](uint16_t x) { return x == 0; }));
}

TEST_F(PolygonTest, OriginAndVertexAreAddedInSinglePrecision) {
    // 100 + (-0.000001) rounds to 100.0f before the truncation; the same sum
    // formed in double precision would truncate to 99.
    Vertex2D v[1] = {{-0.000001f, -0.000001f}};
    Polygon2D p{};
    p.state = 1;
    p.vertexCount = 1;
    p.x0 = 100;
    p.y0 = 60;
    p.colour = 5;
    p.vertexList = v;
    Draw_Polygon2D16(&p);
    EXPECT_EQ(polygonPoints[0].x, 100);
    EXPECT_EQ(polygonPoints[0].y, 60);
}

TEST_F(PolygonTest, PolygonsBeyondThePointListAreNotDrawn) {
    std::vector<Vertex2D> many(kMaxPolygonPoints, Vertex2D{1, 1});
    Polygon2D p{};
    p.state = 1;
    p.vertexCount = kMaxPolygonPoints;
    p.vertexList = many.data();
    EXPECT_EQ(Draw_Polygon2D16(&p), 0);
    p.vertexCount = kMaxPolygonPoints - 1;
    EXPECT_EQ(Draw_Polygon2D16(&p), 1);
}

}  // namespace
