#include "particles/render.h"

#include <SDL.h>
#include <cstring>

#include "core/game.h"
#include "particles/pool.h"

void DoublePixels(uint16_t* dst, const uint16_t* src, int w, int h) {
    uint16_t row[640];
    if (w > 320) w = 320;
    for (int y = 0; y < h; ++y) {
        for (int j = 0; j < w; ++j) row[2 * j] = row[2 * j + 1] = src[j];
        std::memcpy(dst, row, (size_t)w * 4);
        std::memcpy(dst + 2 * w, row, (size_t)w * 4);
        src += w;
        dst += 4 * w;
    }
}

void BlitDoubled(SDL_Surface* dst, SDL_Surface* src, const SDL_Rect& rect) {
    if (!dst || !src) return;
    // The copy assumes packed rows; refuse anything it would overrun.
    int w = rect.w, h = rect.h;
    if (src->w < w || src->h < h || dst->w < 2 * w || dst->h < 2 * h) return;
    if (src->pitch != src->w * 2 || dst->pitch != dst->w * 2 || dst->w != 2 * w) return;
    SDL_LockSurface(dst);
    SDL_LockSurface(src);
    DoublePixels((uint16_t*)dst->pixels, (const uint16_t*)src->pixels, w, h);
    SDL_UnlockSurface(src);
    SDL_UnlockSurface(dst);
}

void HostDrawParticles(int count) {
    if (BackBufferH && count > 0) {
        SDL_LockSurface(BackBufferH);
        uint16_t* pixels = (uint16_t*)BackBufferH->pixels;
        for (int i = 0; i < count; ++i)
            pixels[hostparticles[i][1] * 160 + hostparticles[i][0]] = hostparticles_colour[i];
        SDL_UnlockSurface(BackBufferH);
    }
    SDL_Rect rect = {0, 0, (Uint16)(screenWidth / 2), (Uint16)(screenHeight / 2)};
    BlitDoubled(screenBufferH, BackBufferH, rect);
}

void Draw_Particles() {
    HostDrawParticles(nHostParticles);
}
