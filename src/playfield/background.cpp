#include "playfield/background.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "core/display.h"
#include "core/fixed.h"
#include "core/paths.h"
#include "core/screen.h"
#include "core/random.h"
#include "playfield/levelscript.h"
#include "playfield/water.h"

SDL_Surface* backgroundSource = nullptr;
SDL_Surface* backgroundDisplay = nullptr;
int32_t backgroundNumber = 0;

static const int kPictureW = 160;
static const int kPictureH = 120;
static const int kPicturePixels = kPictureW * kPictureH;

// Larger sides are refused: SDL keeps a row's length in 16 bits and the
// surface's size in an int, and both overflow well before a picture this
// game could show (320 x 240 at most) gets near this.
static const int kMaxPictureSide = 8192;

static uint32_t le_bytes(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// SDL's BMP reader makes the surface the header describes before it reads
// a pixel: a bit count it has no reader for, or sides beyond its limits,
// have it ask for an absurd allocation.  Checks the header at the start of
// rw and seeks back there.
static bool bmp_header_usable(SDL_RWops* rw) {
    uint8_t h[30];
    const bool whole = SDL_RWread(rw, h, 1, sizeof h) == (int)sizeof h;
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    if (!whole) return false;
    int64_t w, ht;
    int bits;
    if (le_bytes(h + 14, 4) == 12) {  // the old OS/2 header: 16-bit fields
        w = le_bytes(h + 18, 2);
        ht = le_bytes(h + 20, 2);
        bits = (int)le_bytes(h + 24, 2);
    } else {  // a negative height is a picture stored top row first
        w = (int32_t)le_bytes(h + 18, 4);
        ht = (int32_t)le_bytes(h + 22, 4);
        bits = (int)le_bytes(h + 28, 2);
        if (ht < 0) ht = -ht;
    }
    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 ||
                       bits == 32;
    return known && w > 0 && w <= kMaxPictureSide && ht > 0 && ht <= kMaxPictureSide;
}

SDL_Surface* LoadDisplayPicture(const char* path) {
    SDL_RWops* rw = SDL_RWFromFile(DataPath(path), "rb");
    if (!rw) return nullptr;
    if (!bmp_header_usable(rw)) {
        SDL_RWclose(rw);
        return nullptr;
    }
    SDL_Surface* loaded = SDL_LoadBMP_RW(rw, 1);
    if (!loaded) return nullptr;
    // SDL's reader takes any bit count from the header and can hand back a
    // surface of a depth it cannot convert (for instance 2 bits and no
    // palette), which crashes inside SDL's conversion: refuse those here.
    const SDL_PixelFormat* f = loaded->format;
    const int bits = f->BitsPerPixel;
    const bool usable = (bits == 1 || bits == 4 || bits == 8) ? f->palette != nullptr
                        : (bits == 15 || bits == 16 || bits == 24 || bits == 32);
    if (!usable || f->BytesPerPixel != (bits + 7) / 8) {
        SDL_FreeSurface(loaded);
        return nullptr;
    }
    SDL_Surface* converted = Display_FormatPicture(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

// The refraction pass and the restore address the pictures as packed
// 160 × 120 arrays of 16-bit pixels; any other picture is only blitted.
static bool is_playfield_picture(const SDL_Surface* s) {
    return s && s->w == kPictureW && s->h == kPictureH && s->format->BytesPerPixel == 2 &&
           s->pitch == kPictureW * 2;
}

void FreeBackground() {
    if (backgroundSource) SDL_FreeSurface(backgroundSource);
    if (backgroundDisplay) SDL_FreeSurface(backgroundDisplay);
    backgroundSource = nullptr;
    backgroundDisplay = nullptr;
}

void ChangeBackground(int n) {
    char path[300];
    bool refused = false;
    if (n == 0) {
        std::snprintf(path, sizeof path, "Images/Title.bmp");
    } else if (n == 1 || NumBackLevels < 1) {
        // Without any level script a level keeps the menu picture.
        std::snprintf(path, sizeof path, "Images/back0.bmp");
    } else {
        loadscript_background(snames[range2(0, NumBackLevels - 1)]);
        int len = std::snprintf(path, sizeof path, "Images/%s", ObjBack.backgroundFile);
        refused = len > 259;  // longer paths are refused rather than cut
    }
    FreeBackground();
    if (!refused) {
        backgroundSource = LoadDisplayPicture(path);
        // The picture drawn, which the water disturbs, starts as a copy of
        // the source: a copy in the same format is a plain block copy, where
        // reading and converting the file again costs far more.
        if (backgroundSource)
            backgroundDisplay = SDL_ConvertSurface(backgroundSource, backgroundSource->format, backgroundSource->flags);
    }
    backgroundNumber = n;
    ResetWater(true);
}

void RefractPixels(const int16_t* heights, const uint16_t* source, uint16_t* display,
                   const WaveRect& rect) {
    for (int i = rect.y + 1; i <= rect.h - 2; ++i) {
        for (int j = rect.x + 1; j <= rect.w - 2; ++j) {
            int k = i * kPictureW + j;
            int dx = heights[k + 1] - heights[k];
            int dy = heights[k + kPictureW] - heights[k];
            if (dx == 0 && dy == 0) continue;
            // Only a rising or flat horizontal slope displaces the pixel.
            if (dx < 0) continue;
            int column = RefractionAt(dx);
            int row = dy >= 0 ? i + RefractionAt(dy) : i - RefractionAt(dy);
            // A column beyond the right edge runs on into the next row, as
            // the picture is one packed array.
            int s = row * kPictureW + j + column;
            if (s >= 0 && s < kPicturePixels) display[k] = source[s];
        }
    }
}

void RefractBackground() {
    if (waveCheck == WAVE_IDLE) return;
    // Without both pictures there is nothing to bend: the pass is skipped
    // whole, the settling state included.
    if (!backgroundSource || !backgroundDisplay) return;
    if (is_playfield_picture(backgroundSource) && is_playfield_picture(backgroundDisplay)) {
        SDL_LockSurface(backgroundSource);
        SDL_LockSurface(backgroundDisplay);
        RefractPixels(NW, (const uint16_t*)backgroundSource->pixels, (uint16_t*)backgroundDisplay->pixels,
                      waveRect);
        SDL_UnlockSurface(backgroundSource);
        SDL_UnlockSurface(backgroundDisplay);
    }
    SettleRefractedWater();
}

void SettleRefractedWater() {
    if (waveCheck == WAVE_SETTLING && backgroundSource && backgroundDisplay) waveCheck = WAVE_IDLE;
}

void RestoreBackgroundDisplay() {
    if (!backgroundSource || !backgroundDisplay) return;
    if (is_playfield_picture(backgroundSource) && is_playfield_picture(backgroundDisplay)) {
        SDL_LockSurface(backgroundSource);
        SDL_LockSurface(backgroundDisplay);
        std::memcpy(backgroundDisplay->pixels, backgroundSource->pixels, kPicturePixels * 2);
        SDL_UnlockSurface(backgroundSource);
        SDL_UnlockSurface(backgroundDisplay);
    } else {
        SDL_BlitSurface(backgroundSource, nullptr, backgroundDisplay, nullptr);
    }
}

void HostDrawBackground() {
    RefractBackground();
    if (!backgroundDisplay || !BackBufferH) return;
    SDL_Rect src = {0, 0, (Uint16)kPictureW, (Uint16)kPictureH};
    SDL_Rect dst = {0, 0, 0, 0};
    SDL_BlitSurface(backgroundDisplay, &src, BackBufferH, &dst);
}

void DrawBackground() {
    HostDrawBackground();
}
