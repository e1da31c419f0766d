// Closed polygons of float vertices drawn as one-pixel lines straight into
// the 16-bit screen, and the line drawers beneath them: a Bresenham line
// with and without clipping against the 320 × 240 screen.
//
// The line drawers write into a pixel array addressed as
// row × screenWidth + column; they are meant for the locked screen surface.
#pragma once

#include <cstdint>

struct SDL_Surface;

struct Vertex2D {
    float x, y;  // screen pixels relative to the polygon's origin, y down
};

struct Polygon2D {
    int32_t state;        // 0: not drawn
    int32_t vertexCount;  // vertices in vertexList
    int32_t x0, y0;       // origin on the screen, whole pixels
    int32_t xv, yv;       // velocity carried with the record (unused here)
    uint32_t colour;      // low 16 bits: screen pixel value of the outline
    Vertex2D* vertexList;
};

struct LinePoint {
    int16_t x, y;
};

// Room for the closed outline of any polygon of the game (they have at most
// ten points); a polygon with more vertices than fit is not drawn.
constexpr int kMaxPolygonPoints = 32;
// The screen points of the polygon drawn last, the first repeated at the end.
extern LinePoint polygonPoints[kMaxPolygonPoints];

// Moves the origin by (dx, dy).  0 for a null polygon, else 1.
int Translate_Polygon2D(Polygon2D* poly, int dx, int dy);
// Turns every vertex about the origin, in place, by angle (1024 steps per
// turn, -1024..1023; positive turns clockwise on screen).  0 for a null
// polygon, else 1.
int Rotate_Polygon2D_Mat(Polygon2D* poly, int angle);
// result = point × matrix for a 3 × 2 matrix (the third row a translation),
// in single precision.  Always 1.
int Mul_Point_Mat32(const float point[2], const float matrix[3][2], float result[2]);

// Draws the closed outline into screenBufferH, clipped to the screen.  The
// two trailing arguments are not used.  0 when the polygon is not drawn
// (null, state 0 or too many vertices), else 1.
int Draw_Polygon2D16(Polygon2D* poly, void* unused1 = nullptr, int unused2 = 0);
// Locks the surface and draws count - 1 clipped segments joining
// consecutive points.
void VL_GfxDrawLines(SDL_Surface* surface, const LinePoint* points, int count, uint16_t colour);
// The segments of VL_GfxDrawLines on a plain screen-sized pixel array.
void Draw_Line_List16(const LinePoint* points, int count, uint16_t colour, uint16_t* pixels);

// Clips the segment to the screen and draws what is left.  Always 1.
int Draw_Clip_Line16(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t* pixels);
// Clips a segment to columns 0..319 and rows 0..239.  1 when some of it is
// visible (the coordinates are replaced by the clipped ones), 0 when it lies
// wholly outside (the coordinates are left alone).
int Clip_Screen_Line(int* x1, int* y1, int* x2, int* y2);
// Bresenham line including both end points, without any checking: both
// ends must lie on the screen.  Always 1.
int Draw_Line16(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t* pixels);
