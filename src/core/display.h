// Showing the 320 × 240 screen.
//
// The game always draws into screenBufferH, a 320 × 240 16-bit surface.  On
// a console (a frame buffer, or a screen no larger than 320 × 240), under
// SDL's dummy driver and wherever the desktop presentation is not allowed,
// that surface is the video surface itself and a frame is shown with
// SDL_Flip, as it always was.  On a desktop, screenBufferH is a surface of
// its own and presenting copies it into a window or a fullscreen display,
// each pixel repeated N × N, centred on black in fullscreen.
#pragma once

#include <cstdint>

struct SDL_Surface;

// What the player chose for a desktop: the window's scale (0: the largest
// whole scale whose window fits the desktop) and fullscreen or not.
struct DisplayChoice {
    int scale = 0;
    bool fullscreen = false;
};

// The choice used at start-up; a fullscreen toggle updates it, so that the
// caller can remember it.
extern DisplayChoice displayChoice;

// Only the game itself allows the desktop presentation; the headless runner,
// the tests and the benchmarks never do, so they always get the plain
// 320 × 240 video surface.
extern bool displayDesktopAllowed;

// Opens the video output after SDL_Init and returns the surface the game
// draws into (null when no video mode could be set).
SDL_Surface* Display_Open();
// Shows the frame drawn into screenBufferH.  On a desktop it also handles
// F11 and Alt+Enter, which toggle fullscreen.
void Display_Present();
// The window was resized to w × h (SDL_VIDEORESIZE): the picture takes the
// largest whole scale that fits, centred on black.  Nothing in fullscreen
// or on a console.
void Display_Resize(int w, int h);
// The window must be drawn whole again (SDL_VIDEOEXPOSE).
void Display_Redraw();
// Frees what Display_Open made; SDL_Quit releases the rest.
void Display_Close();

// True when the game was opened on a desktop (window system, screen larger
// than 320 × 240); stays as it was after Display_Close.
bool Display_IsDesktop();

// Switches between window and fullscreen (desktop only).
void Display_ToggleFullscreen();

// A picture converted to the format of screenBufferH, which the drawing code
// writes to directly: SDL_DisplayFormat on a console, where the two are the
// same surface.  Null on failure.
SDL_Surface* Display_FormatPicture(SDL_Surface* picture);

// The largest whole scale at which 320 × 240 fits inside w × h; at least 1.
int Display_FitScale(int w, int h);

struct DisplayRect {
    int x, y, w, h;
};
// Where the picture stands at the given scale, centred in an out_w × out_h
// output; the rest is border.
DisplayRect Display_Letterbox(int out_w, int out_h, int scale);

// Output pixel values for every 16-bit RGB565 value, for an output of
// `bytes_per_pixel` 2 or 4 bytes.
struct DisplayPalette {
    int bytesPerPixel = 0;
    uint32_t value[65536];
};
// Fills the palette for the given surface's format; every 5- or 6-bit
// level is widened by repeating its top bits, so white stays white.
void Display_BuildPalette(const SDL_Surface* out, DisplayPalette* palette);

// Copies the 320 × 240 RGB565 picture `in` into `out` at (x, y), each pixel
// repeated scale × scale and turned into the output's format by `palette`.
// Both surfaces must be locked if they need it; the caller checks that the
// rectangle fits.
void Display_ScaleFrame(const SDL_Surface* in, SDL_Surface* out, int x, int y, int scale,
                        const DisplayPalette& palette);
// Rows first..last of the same.
void Display_ScaleRows(const SDL_Surface* in, SDL_Surface* out, int x, int y, int scale,
                       const DisplayPalette& palette, int first, int last);
// The first and last pixels at which a 320-pixel row differs from the same
// row as shown before; false, leaving both alone, when the rows are equal.
bool Display_ChangedSpan(const uint16_t* row, const uint16_t* old, int* first, int* last);
// Columns left..right of one row of the same.
void Display_ScaleSpan(const SDL_Surface* in, SDL_Surface* out, int x, int y, int scale,
                       const DisplayPalette& palette, int row, int left, int right);
