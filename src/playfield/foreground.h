// The terrain layer: a 120-row window onto the two level maps, scrolled one
// map row per frame while the ship climbs.  Scrolling scores the climbed
// lines, pays the level bonus and swaps in the next map.
//
// With c = CurrentLine, playfield row v shows current-map row v + 120 - c,
// except that for c > 120 the top c - 120 rows show next-map rows
// v + 360 - c: the next map continues the landscape above the current one.
#pragma once

#include <cstdint>

#include "playfield/terrain.h"

constexpr int kWindowWidth = 160;
constexpr int kWindowHeight = 120;

// Rows the window has moved up within the current map, 0..240.
extern int16_t CurrentLine;
// Set positive by the flight model to ask for one line of scrolling.
extern int32_t HeightToggle;
// Set once the current map's level bonus has been paid.
extern int32_t levelBonusGiven;

// One frame of scrolling, scoring and swapping; rebuilds ForeBufferH.
void HostUpdateForeground();
// The map pixels the window shows, as it stands when made: playfield row y
// is current-map row y + 120 - c, or for y < c - 120 next-map row
// y + 360 - c.  A loop over many pixels in one frame makes one and asks it
// for each: the line and the maps are read once (they change only when the
// window scrolls), where a store to a map pixel would otherwise make the
// compiler read them again for every pixel.
class WindowPixels {
public:
    WindowPixels()
        : split_(CurrentLine > 120 ? CurrentLine - 120 : 0),
          next_(pNextLevel),
          current_(pCurrentLevel),
          nextOffset_((360 - CurrentLine) * kMapWidth),
          currentOffset_((120 - CurrentLine) * kMapWidth) {}
    uint16_t* at(int x, int y) const {
        const int i = y * kMapWidth + x;
        return y < split_ ? next_ + (i + nextOffset_) : current_ + (i + currentOffset_);
    }

private:
    int split_;
    uint16_t* next_;
    uint16_t* current_;
    int nextOffset_, currentOffset_;
};
// The same look-up through the addresses of the window's rows, for the
// loop over every particle of a frame.  The table is kept from frame to
// frame and made again only when the window has scrolled or the maps have
// changed places, so a pixel costs one table read instead of the choice of
// its map.
class WindowRows {
public:
    uint16_t* at(int x, int y) const { return rows_[y] + x; }

private:
    friend const WindowRows& CurrentWindowRows();
    int line_ = -1;
    const uint16_t* current_ = nullptr;
    const uint16_t* next_ = nullptr;
    uint16_t* rows_[kWindowHeight] = {};
};
// The table for the window as it stands now.
const WindowRows& CurrentWindowRows();

// The map pixel shown at playfield (x, y), x 0..159 and y 0..119.
inline uint16_t* HostGetBackgroundPixel(int x, int y) {
    return WindowPixels().at(x, y);
}
// The map pixel under the ship's centre at playfield (cx, cy), for the
// collision test.  A ship touching the right wall has its centre at column
// 160, one past the window's last column; the column is clamped into
// 0..159 so that the last column is read instead of the first pixel of the
// next map row.  cy must lie in 0..119 (the flight model keeps the centre in
// rows 54..116).
uint16_t* TerrainPixelAt(int cx, int cy);

// Draws ForeBufferH over BackBufferH with colour 0 transparent.
void HostDrawForeground();
// The same over pixel arrays: each pixel of src that is not 0 replaces the
// one under it in dst.  Pitches count pixels.
void CopyTerrainLayer(const uint16_t* src, int srcPitch, uint16_t* dst, int dstPitch, int w, int h);
void DrawForeground();
// Fills ForeBufferH with 0 (fully transparent).
void ClearForeground();

// Copies the window at scroll position c (0..240) from the two maps into a
// 160 × 120 pixel array whose rows are pitchBytes apart: whole-row block
// copies when the rows are packed (320 bytes), row by row otherwise.
void BuildForegroundWindowPitched(uint8_t* dst, int pitchBytes, const uint16_t* current,
                                  const uint16_t* next, int c);
// The same into a packed 160 × 120 array.
void BuildForegroundWindow(uint16_t* dst, const uint16_t* current, const uint16_t* next, int c);

// Puts the window back at the start of a map and generates both maps, the
// current one for level L and the next for L + 1 (for game modes 1 to 3;
// other modes leave the maps as they are); GameState becomes STATE_PLAYING.
void InitLevelMaps(int L);
