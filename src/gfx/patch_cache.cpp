/*
 * A hit costs one compare and one copy of whole rows; a miss saves the rows, runs draw() with the
 * surface unlocked, then saves the result for the next call.
 */
#include "gfx/patch_cache.h"

#include <SDL.h>
#include <cstring>

void PatchCache::Draw(SDL_Surface* surface, int y, int h, const std::string& key,
                      const std::function<void()>& draw) {
    if (!surface || !surface->format || surface->format->BytesPerPixel != 2 || y < 0 || h <= 0 ||
        y + h > surface->h) {
        draw();
        return;
    }
    // Whole rows, so the patch is one block of the pixel buffer.
    const size_t offset = (size_t)y * surface->pitch;
    const size_t bytes = (size_t)h * surface->pitch;
    SDL_LockSurface(surface);
    const uint8_t* pixels = (const uint8_t*)surface->pixels;
    // Height and pitch are matched before memcmp runs, so before_ is known to hold exactly `bytes`
    // bytes when it is read.
    const bool same = valid_ && surface_ == surface && key_ == key && y_ == y && h_ == h &&
                      pitch_ == surface->pitch && std::memcmp(pixels + offset, before_.data(), bytes) == 0;
    if (same) {
        std::memcpy((uint8_t*)surface->pixels + offset, after_.data(), bytes);
        SDL_UnlockSurface(surface);
        ++reused_;
        return;
    }
    now_.assign(pixels + offset, pixels + offset + bytes);
    SDL_UnlockSurface(surface);

    draw();

    SDL_LockSurface(surface);
    // Fetched again, as the pointer is only good while the surface is locked and draw() ran
    // between the two locks.
    pixels = (const uint8_t*)surface->pixels;
    before_.swap(now_);
    after_.assign(pixels + offset, pixels + offset + bytes);
    SDL_UnlockSurface(surface);
    surface_ = surface;
    key_ = key;
    y_ = y;
    h_ = h;
    pitch_ = surface->pitch;
    valid_ = true;
    ++drawn_;
}
