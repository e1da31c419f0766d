#include "gfx/polygon.h"

#include <SDL.h>
#include <cstdlib>

#include "core/fixed.h"
#include "core/screen.h"

LinePoint polygonPoints[kMaxPolygonPoints];

// The clip rectangle: the whole screen.
static const int kClipMinX = 0;
static const int kClipMinY = 0;
static const int kClipMaxX = 319;
static const int kClipMaxY = 239;

int Translate_Polygon2D(Polygon2D* poly, int dx, int dy) {
    if (!poly) return 0;
    poly->x0 += dx;
    poly->y0 += dy;
    return 1;
}

int Mul_Point_Mat32(const float point[2], const float matrix[3][2], float result[2]) {
    const float x = point[0];
    const float y = point[1];
    for (int j = 0; j < 2; ++j) result[j] = ((y * matrix[1][j]) + (x * matrix[0][j])) + matrix[2][j];
    return 1;
}

int Rotate_Polygon2D_Mat(Polygon2D* poly, int angle) {
    if (!poly) return 0;
    if (poly->vertexCount <= 0) return 1;
    if (angle < 0) angle += 1024;
    const float c = FixedToFloat(cos_look2[angle]);
    const float s = FixedToFloat(sin_look2[angle]);
    const float m[3][2] = {{c, s}, {-s, c}, {0.0f, 0.0f}};
    for (int i = 0; i < poly->vertexCount; ++i) {
        Vertex2D& v = poly->vertexList[i];
        const float p[2] = {v.x, v.y};
        float r[2];
        Mul_Point_Mat32(p, m, r);
        v.x = r[0];
        v.y = r[1];
    }
    return 1;
}

int Draw_Polygon2D16(Polygon2D* poly, void*, int) {
    if (!poly || poly->state == 0) return 0;
    int n = poly->vertexCount;
    // The closing point must fit behind the vertices.
    if (n > kMaxPolygonPoints - 1) return 0;
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i) {
        const Vertex2D& v = poly->vertexList[i];
        polygonPoints[i].x = (int16_t)(int)((float)poly->x0 + v.x);
        polygonPoints[i].y = (int16_t)(int)((float)poly->y0 + v.y);
    }
    // With no vertices the closing point repeats whatever point 0 holds; a
    // list of one point draws nothing.
    polygonPoints[n] = polygonPoints[0];
    VL_GfxDrawLines(screenBufferH, polygonPoints, n + 1, (uint16_t)(poly->colour & 0xFFFF));
    return 1;
}

void Draw_Line_List16(const LinePoint* points, int count, uint16_t colour, uint16_t* pixels) {
    for (int i = 0; i + 1 < count; ++i)
        Draw_Clip_Line16(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, colour, pixels);
}

void VL_GfxDrawLines(SDL_Surface* surface, const LinePoint* points, int count, uint16_t colour) {
    // The line drawers address a 16-bit array of screenWidth × screenHeight
    // pixels; any other surface is left alone.
    if (!surface || surface->format->BytesPerPixel != 2 || surface->w < screenWidth ||
        surface->h < screenHeight || surface->pitch < screenWidth * 2)
        return;
    SDL_LockSurface(surface);
    Draw_Line_List16(points, count, colour, (uint16_t*)surface->pixels);
    SDL_UnlockSurface(surface);
}

int Draw_Line16(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t* pixels) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const long colStep = dx >= 0 ? 1 : -1;
    const long rowStep = dy >= 0 ? screenWidth : -screenWidth;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    // Kept as an index rather than a pointer: after the last pixel the
    // position may step just outside the array.
    long at = (long)y1 * screenWidth + x1;
    if (ay < ax) {
        int e = 2 * ay - ax;
        for (int i = 0; i <= ax; ++i) {
            pixels[at] = colour;
            if (e >= 0) {
                e -= 2 * ax;
                at += rowStep;
            }
            e += 2 * ay;
            at += colStep;
        }
    } else {
        int e = 2 * ax - ay;
        for (int i = 0; i <= ay; ++i) {
            pixels[at] = colour;
            if (e >= 0) {
                e -= 2 * ay;
                at += colStep;
            }
            e += 2 * ax;
            at += rowStep;
        }
    }
    return 1;
}

int Draw_Clip_Line16(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t* pixels) {
    int cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
    if (Clip_Screen_Line(&cx1, &cy1, &cx2, &cy2)) Draw_Line16(cx1, cy1, cx2, cy2, colour, pixels);
    return 1;
}

namespace {

enum : int { CLIP_N = 8, CLIP_S = 4, CLIP_E = 2, CLIP_W = 1 };

int region_code(long x, long y) {
    int code = 0;
    if (y < kClipMinY)
        code |= CLIP_N;
    else if (y > kClipMaxY)
        code |= CLIP_S;
    if (x < kClipMinX)
        code |= CLIP_W;
    else if (x > kClipMaxX)
        code |= CLIP_E;
    return code;
}

// Half-pixel rounding of an integer offset sum: v + 0.5 in double precision,
// truncated toward zero (v for v >= 0, v + 1 below zero).
long long round_half(long long v) {
    return (long long)((double)v + 0.5);
}

// The segment as passed in; every crossing is computed from it, before
// either end is moved.
struct Segment {
    long long x1, y1, x2, y2;

    // Column offset from px where the line meets row e.
    long long qx(long long py, long long e) const {
        const long long d = y2 - y1;
        return d == 0 ? 0 : ((e - py) * (x2 - x1)) / d;
    }
    // Row offset from py where the line meets column e.
    long long qy(long long px, long long e) const {
        const long long d = x2 - x1;
        return d == 0 ? 0 : ((e - px) * (y2 - y1)) / d;
    }
};

bool inside_x(long long x) { return x >= kClipMinX && x <= kClipMaxX; }

// Moves the end (px, py) with region code `code` onto the clip edge.  Single
// edges round with R only when `roundSingle`; corner codes try the
// horizontal edge first and, if that lands beyond the sides, the vertical
// edge from the unmoved point, both with R.
void clip_end(const Segment& s, int code, bool roundSingle, long long& px, long long& py) {
    const long long ox = px, oy = py;
    auto onRow = [&](long long e, bool rounded) {
        const long long sum = ox + s.qx(oy, e);
        px = rounded ? round_half(sum) : sum;
        py = e;
    };
    auto onColumn = [&](long long e, bool rounded) {
        const long long sum = oy + s.qy(ox, e);
        px = e;
        py = rounded ? round_half(sum) : sum;
    };
    switch (code) {
        case CLIP_N: onRow(kClipMinY, roundSingle); break;
        case CLIP_S: onRow(kClipMaxY, roundSingle); break;
        case CLIP_W: onColumn(kClipMinX, roundSingle); break;
        case CLIP_E: onColumn(kClipMaxX, roundSingle); break;
        case CLIP_N | CLIP_E:
            onRow(kClipMinY, true);
            if (!inside_x(px)) onColumn(kClipMaxX, true);
            break;
        case CLIP_S | CLIP_E:
            onRow(kClipMaxY, true);
            if (!inside_x(px)) onColumn(kClipMaxX, true);
            break;
        case CLIP_N | CLIP_W:
            onRow(kClipMinY, true);
            if (!inside_x(px)) onColumn(kClipMinX, true);
            break;
        case CLIP_S | CLIP_W:
            onRow(kClipMaxY, true);
            if (!inside_x(px)) onColumn(kClipMinX, true);
            break;
        default: break;
    }
}

bool on_screen(long long x, long long y) {
    return x >= kClipMinX && x <= kClipMaxX && y >= kClipMinY && y <= kClipMaxY;
}

}  // namespace

int Clip_Screen_Line(int* x1, int* y1, int* x2, int* y2) {
    const int c1 = region_code(*x1, *y1);
    const int c2 = region_code(*x2, *y2);
    if (c1 & c2) return 0;
    if (c1 == 0 && c2 == 0) return 1;

    const Segment s = {*x1, *y1, *x2, *y2};
    long long nx1 = *x1, ny1 = *y1, nx2 = *x2, ny2 = *y2;
    clip_end(s, c1, true, nx1, ny1);
    // The second end rounds only at the corners.
    clip_end(s, c2, false, nx2, ny2);

    if (!on_screen(nx1, ny1) || !on_screen(nx2, ny2)) return 0;
    *x1 = (int)nx1;
    *y1 = (int)ny1;
    *x2 = (int)nx2;
    *y2 = (int)ny2;
    return 1;
}
