/* Builds SDL2_ttf's renderer on SDL 1.2: the few SDL 2 names it uses,
 * spelled with SDL 1.2's own calls.  Included before SDL_ttf.c (emcc
 * -include); the colour's alpha, SDL_Color.a in SDL 2, is SDL 1.2's
 * SDL_Color.unused, renamed in the source by web/build-libs.sh. */
#ifndef VELKARIS_TTF_ON_SDL12_H
#define VELKARIS_TTF_ON_SDL12_H

#include <stdio.h>
#include "SDL.h"

#define SDL_INLINE inline
#define SDL_FORCE_INLINE static inline
#define SDL_DEPRECATED
#define SDL_COMPILE_TIME_ASSERT(name, x) typedef int SDL_compile_time_assert_##name[(x) * 2 - 1]
#define SDL_max(x, y) (((x) > (y)) ? (x) : (y))
#define SDL_min(x, y) (((x) < (y)) ? (x) : (y))
#define SDL_MAX_SINT32 ((Sint32)0x7FFFFFFF)
#define SDL_Log(...) (fprintf(stderr, __VA_ARGS__), fputc('\n', stderr))
#define SDL_HasNEON() 0
#define SDL_SIMD_ALIGNED 0

typedef enum {
    SDL_PIXELFORMAT_INDEX8 = 1,
    SDL_PIXELFORMAT_ARGB8888 = 4
} SDL_PixelFormatEnum;
#define SDL_BYTESPERPIXEL(format) ((int)(format))

typedef enum { SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND } SDL_BlendMode;

static inline SDL_Surface *SDL_CreateRGBSurfaceWithFormatFrom(void *pixels, int w, int h, int depth, int pitch,
                                                              SDL_PixelFormatEnum format)
{
    (void)depth;
    if (format == SDL_PIXELFORMAT_ARGB8888)
        return SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, pitch, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    return SDL_CreateRGBSurfaceFrom(pixels, w, h, 8, pitch, 0, 0, 0, 0);
}

static inline int SDL_SetSurfaceBlendMode(SDL_Surface *s, SDL_BlendMode mode)
{
    return SDL_SetAlpha(s, mode == SDL_BLENDMODE_BLEND ? SDL_SRCALPHA : 0, SDL_ALPHA_OPAQUE);
}

/* SDL 2 takes a yes or no; SDL 1.2 a flag. */
#define SDL_SetColorKey(s, on, key) SDL_SetColorKey((s), (on) ? SDL_SRCCOLORKEY : 0, (key))

static inline Sint64 SDL_RWsize(SDL_RWops *rw)
{
    int here = SDL_RWtell(rw);
    int end = SDL_RWseek(rw, 0, RW_SEEK_END);
    SDL_RWseek(rw, here, RW_SEEK_SET);
    return end;
}

static inline size_t SDL_utf8strlen(const char *s)
{
    size_t n = 0;
    for (; *s; ++s)
        if ((*s & 0xC0) != 0x80) ++n;
    return n;
}

#endif
