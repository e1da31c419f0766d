#include "gfx/vector_ship.h"

#include <SDL.h>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/state.h"
#include "core/bob.h"

static const Vertex2D kShipModel[kShipVertices] = {
    {6, 0}, {-6, 6}, {-2, 1}, {-2, 0}, {0, 0}, {-6, 0}, {-2, 0}, {-2, -1}, {-6, -6},
};

static const Vertex2D kMenuStarModel[kMenuStarVertices] = {
    {0, -8}, {2, -2}, {8, 0}, {2, 2}, {0, 8}, {-2, 2}, {-8, 0}, {-2, -2},
};

static Vertex2D shipVertices[kShipVertices];
static Vertex2D menuStarVertices[kMenuStarVertices];

Polygon2D shipPolygon;
Polygon2D menuStarPolygon;
Polygon2D CopyShip;
Vertex2D CopyVList[kShipVertices];

void Init_Vector_Shapes() {
    for (int i = 0; i < kShipVertices; ++i) shipVertices[i] = kShipModel[i];
    shipPolygon = Polygon2D{};
    shipPolygon.state = 1;
    shipPolygon.vertexCount = kShipVertices;
    shipPolygon.colour = 0;
    shipPolygon.vertexList = shipVertices;

    for (int i = 0; i < kMenuStarVertices; ++i) menuStarVertices[i] = kMenuStarModel[i];
    menuStarPolygon = Polygon2D{};
    menuStarPolygon.state = 1;
    menuStarPolygon.vertexCount = kMenuStarVertices;
    uint32_t black = screenBufferH ? SDL_MapRGBA(screenBufferH->format, 0, 0, 0, 255) : 0;
    menuStarPolygon.colour = black & 0xFFFF;
    menuStarPolygon.vertexList = menuStarVertices;
}

// One pixel of the centre cross, at row × (surface width) + column, under
// its own lock.  The flight model keeps the centre in columns 0..320 and
// rows 108..232, so a pixel left of column 0 or right of column 319 lands at
// the other end of the neighbouring row; a pixel that would fall outside the
// pixel array altogether is left out.
static void plot_cross_pixel(SDL_Surface* s, int16_t col, int16_t row, uint16_t colour) {
    const long at = (long)row * s->w + col;
    if (at < 0 || at >= (long)s->w * s->h) return;
    SDL_LockSurface(s);
    ((uint16_t*)s->pixels)[at] = colour;
    SDL_UnlockSurface(s);
}

void HostPlaceVectorShip() {
    if (shipPolygon.vertexList == nullptr) return;  // shapes not set up yet
    for (int i = 0; i < kShipVertices; ++i) CopyVList[i] = shipPolygon.vertexList[i];
    CopyShip = shipPolygon;
    CopyShip.vertexList = CopyVList;
    CopyShip.colour = (shipPolygon.colour & 0xFFFF0000u) | (uint16_t)GlobalState.shipColour;

    const int cx = (ship.x >> 16) + ship.width / 2;
    const int cy = (ship.y >> 16) + ship.height / 2;
    Translate_Polygon2D(&CopyShip, cx, cy);
    Rotate_Polygon2D_Mat(&CopyShip, ship.heading);
}

void HostDrawVectorShip() {
    if (shipPolygon.vertexList == nullptr) return;  // shapes not set up yet
    HostPlaceVectorShip();
    Draw_Polygon2D16(&CopyShip);

    const int cx = (ship.x >> 16) + ship.width / 2;
    const int cy = (ship.y >> 16) + ship.height / 2;

    SDL_Surface* s = screenBufferH;
    if (!s || s->format->BytesPerPixel != 2) return;
    const uint16_t red = RGBColour_range[0];
    const int16_t x = (int16_t)cx;
    const int16_t y = (int16_t)cy;
    plot_cross_pixel(s, x, y, red);
    plot_cross_pixel(s, (int16_t)(x + 1), y, red);
    plot_cross_pixel(s, x, (int16_t)(y + 1), red);
    plot_cross_pixel(s, (int16_t)(x - 1), y, red);
    plot_cross_pixel(s, x, (int16_t)(y - 1), red);
}

void HostDrawMenuStar(int y) {
    if (menuStarPolygon.vertexList == nullptr) return;  // shapes not set up yet
    menuStarPolygon.x0 = 0;
    menuStarPolygon.y0 = 0;
    Translate_Polygon2D(&menuStarPolygon, 80, y);
    Rotate_Polygon2D_Mat(&menuStarPolygon, 8);
    Draw_Polygon2D16(&menuStarPolygon);
}
