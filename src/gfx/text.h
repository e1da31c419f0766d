// Text drawing with the game's one TrueType font, the centring rule of the
// screen titles, and the translucent blend of the HUD bar and the pause panel.
//
// A rendered text is kept (a bounded number of them) and blitted again while
// its string, colour and font stay the same.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;

// Text colour of the overlays (HUD, pause menu, replay banner, game over) as
// a screen pixel value; they set it to 0 before drawing, which is black.
extern uint32_t fontColor;

// Called right after the font is opened at start-up: when `font` is null it
// prints one line naming path on standard output, and the game then runs
// without texts.  Returns 1 when the font is open, 0 when it is not.
int CheckFontOpened(const char* path);

// Draws text (NUL-terminated, Latin-1) in colour (r, g, b) with its top-left
// corner at (x, y).  SDL clips it against the surface.  Does nothing without
// a font, a surface or a text, and for a text that renders to nothing.
void drawText(SDL_Surface* surface, const char* text, int16_t x, int16_t y, uint8_t r, uint8_t g,
              uint8_t b);

// drawText with a one-pixel white outline around the letters, for texts
// drawn straight over the playfield: black letters stay readable over the
// darkest level picture as over the lightest.
void drawTextOutlined(SDL_Surface* surface, const char* text, int16_t x, int16_t y, uint8_t r, uint8_t g,
                      uint8_t b);
// drawTitle with the same outline.
void drawTitleOutlined(SDL_Surface* surface, const char* text, int16_t y, uint8_t r, uint8_t g, uint8_t b);

// The most rendered texts kept at once.  The busiest screen, the name
// keyboard, draws about thirty.
constexpr size_t kTextCacheSize = 64;
// Frees every kept text.  The game calls it before closing the font; a
// different font also empties the cache by itself.
void ClearTextCache();
// What the cache has done since start-up: texts drawn from it, texts
// rendered, texts held now.
struct TextCacheCounts {
    uint64_t hits = 0, renders = 0;
    size_t held = 0;
};
TextCacheCounts GetTextCacheCounts();

// x of a title of the given pixel width centred on the screen:
// screenWidth / 2 - width / 2, both divisions truncating toward zero.
int CentredTextX(int width);
// x of text centred on the screen, measured with the font (width 0 without a
// font).
int CentredTitleX(const char* text);
// Draws text centred horizontally at row y.
void drawTitle(SDL_Surface* surface, const char* text, int16_t y, uint8_t r, uint8_t g, uint8_t b);

// The 16-bit channel masks of a pixel format.
struct ChannelMasks {
    uint16_t r, g, b;
};

// Blends the region (rectX, rectY, rectW, rectH) of src (row stride srcStride pixels) onto dst (row
// stride and right clip limit dstWidth, bottom clip limit dstHeight) with its
// top-left pixel at (x, y).  Source pixels equal to colourKey are skipped;
// every other pixel is mixed channel by channel with weight alpha/256 (a
// signed difference, an arithmetic shift, the channel mask).  Bits outside
// the three masks become 0.  Only source pixels inside srcCols × srcRows are
// read; parts of the region outside them are left out.
void Alpha_Blend_Block16(const uint16_t* src, int srcStride, int srcCols, int srcRows, int x, int y,
                         uint16_t* dst, int dstWidth, int dstHeight, uint16_t colourKey,
                         int rectX, int rectY, int rectW, int rectH, int alpha,
                         const ChannelMasks& masks);

// The same on two 16-bit surfaces with the destination's channel masks,
// both surfaces locked for the blend (src first, both released on every
// path).  Does nothing when either surface is missing, is not 16-bit, or has
// rows shorter than the stride it is addressed by, or when the destination
// has fewer than dstHeight rows.  The region is also kept within the
// source's own size.  srcHeight is not used.
void alpha_block_draw(SDL_Surface* src, int16_t x, int16_t y, SDL_Surface* dst, int dstWidth,
                      int dstHeight, uint16_t colourKey, const SDL_Rect& srcRect, int srcStride,
                      int srcHeight, int alpha);
