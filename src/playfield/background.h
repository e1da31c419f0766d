// Background pictures: the title, the menu picture and the level pictures
// named by level scripts, drawn each frame into the playfield composition
// surface and bent by the water ripples wherever they are active.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct WaveRect;

// The picture as loaded, never modified, and a second copy that the
// refraction pass writes into and that is drawn.
extern SDL_Surface* backgroundSource;
extern SDL_Surface* backgroundDisplay;
// Argument of the last ChangeBackground: 0 title, 1 menu, 2 or more a level.
extern int32_t backgroundNumber;

// Loads the picture for n (0 title, 1 menu, 2+ a random level script) into
// both surfaces and resets the water.
void ChangeBackground(int n);

// Refraction, then the picture into BackBufferH.
void HostDrawBackground();
void DrawBackground();

// Copies displaced source pixels into the display copy inside the ripple
// rectangle.
void RefractBackground();
// What a refraction pass does to the water without touching a pixel: water
// that has settled, once drawn, goes still, and the water update stops.
void SettleRefractedWater();

// Copies the whole source picture onto the display copy (the water's
// restore once the ripples have died out).
void RestoreBackgroundDisplay();

// Loads a BMP and converts it to the screen's format; null when it cannot
// be read.
SDL_Surface* LoadDisplayPicture(const char* path);

// Frees both picture surfaces.
void FreeBackground();

// The refraction pass on plain 160 × 120 pixel arrays.
void RefractPixels(const int16_t* heights, const uint16_t* source, uint16_t* display,
                   const WaveRect& rect);
