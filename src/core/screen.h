// The screen and the surfaces and font that every drawing module shares.
// Start-up creates them and shutdown frees them; the modules in between only
// draw into them.
#pragma once

struct SDL_Surface;
struct _TTF_Font;

extern SDL_Surface* screenBufferH;      // the 320 × 240 screen
extern int screenWidth, screenHeight;   // 320, 240
extern int screen_width_16, screen_height_16;  // 159 and 119 in 16.16
extern _TTF_Font* font;
extern SDL_Surface* BackBufferH;        // 160 × 120 playfield composition
extern SDL_Surface* ForeBufferH;        // 160 × 120 terrain layer
extern SDL_Surface* pausePanelSurface;  // 200 × 100 white panel
extern SDL_Surface* bottomSurface;      // the HUD bar picture, or null
