// The terrain layer: a 120-row window onto the two level maps, scrolled one
// map row per frame while the ship climbs.  Scrolling scores the climbed
// lines, pays the level bonus and swaps in the next map.
#pragma once

#include <cstdint>

// Rows the window has moved up within the current map, 0..240.
extern int16_t CurrentLine;
// Set positive by the flight model to ask for one line of scrolling.
extern int32_t HeightToggle;
// Set once the current map's level bonus has been paid.
extern int32_t levelBonusGiven;

// One frame of scrolling, scoring and swapping; rebuilds ForeBufferH.
void HostUpdateForeground();
// The map pixel shown at playfield (x, y), x 0..159 and y 0..119.
uint16_t* HostGetBackgroundPixel(int x, int y);
// Draws ForeBufferH over BackBufferH with colour 0 transparent.
void HostDrawForeground();
void DrawForeground();
