#include "particles/render.h"

#include <SDL.h>
#include <cstring>

#include "core/screen.h"
#include "particles/pool.h"

namespace {

// The playfield the particle pass lists positions for.
constexpr int kFieldWidth = 160;
constexpr int kFieldHeight = 120;

bool is_16bit(const SDL_Surface* s) {
    return s && s->format && s->format->BytesPerPixel == 2 && s->pixels;
}

}  // namespace

void PlotParticles(uint16_t* pixels, int pitch, int count) {
    if (count > kMaxParticles) count = kMaxParticles;
    for (int i = 0; i < count; ++i) pixels[hostparticles[i][1] * pitch + hostparticles[i][0]] = hostparticles_colour[i];
}

void DoublePixels(uint16_t* dst, int dst_pitch, const uint16_t* src, int src_pitch, int w, int h) {
    // Each source row is doubled once into this row, which is then copied
    // twice as a block.  A pixel doubled is one 32-bit word holding it in
    // both halves, whichever the byte order: a form the compiler turns into
    // a few vector instructions for many pixels at a time.
    uint32_t row[kMaxDoubledWidth];
    if (w > kMaxDoubledWidth) w = kMaxDoubledWidth;
    if (w <= 0) return;
    const size_t bytes = (size_t)w * 2 * sizeof(uint16_t);
    for (int y = 0; y < h; ++y) {
        for (int j = 0; j < w; ++j) row[j] = (uint32_t)src[j] * 0x10001u;
        std::memcpy(dst, row, bytes);
        std::memcpy(dst + dst_pitch, row, bytes);
        src += src_pitch;
        dst += 2 * dst_pitch;
    }
}

void BlitDoubled(SDL_Surface* dst, SDL_Surface* src, const SDL_Rect& rect) {
    if (!dst || !src) return;
    const int w = rect.w, h = rect.h;
    if (src->w < w || src->h < h || dst->w < 2 * w || dst->h < 2 * h || w > kMaxDoubledWidth) return;
    SDL_LockSurface(dst);
    SDL_LockSurface(src);
    if (is_16bit(dst) && is_16bit(src))
        DoublePixels((uint16_t*)dst->pixels, dst->pitch / 2, (const uint16_t*)src->pixels, src->pitch / 2, w, h);
    SDL_UnlockSurface(src);
    SDL_UnlockSurface(dst);
}

void HostDrawParticles(int count) {
    SDL_Surface* field = BackBufferH;
    if (field && count > 0 && field->w >= kFieldWidth && field->h >= kFieldHeight) {
        SDL_LockSurface(field);
        if (is_16bit(field)) PlotParticles((uint16_t*)field->pixels, field->pitch / 2, count);
        SDL_UnlockSurface(field);
    }
    SDL_Rect rect = {0, 0, (Uint16)(screenWidth / 2), (Uint16)(screenHeight / 2)};
    BlitDoubled(screenBufferH, BackBufferH, rect);
}

void Draw_Particles() {
    HostDrawParticles(nHostParticles);
}
