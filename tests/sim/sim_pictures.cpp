/*
 * Reads BMP files into 16-bit 565 pixels and checks that a screenshot shows a half-size picture,
 * each picture pixel covering a 2 by 2 block.
 */
#include "sim_pictures.h"

#include <SDL.h>

namespace testing_support {

// A file that cannot be loaded gives an empty 0 by 0 picture, which ShowsDoubled then reports as a
// wrong size.
Picture LoadPicture565(const std::string& path) {
    Picture p;
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) return p;
    // This 1 by 1 surface only supplies the pixel format for the conversion.
    SDL_Surface* fmt = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* conv = SDL_ConvertSurface(loaded, fmt->format, SDL_SWSURFACE);
    p.w = conv->w;
    p.h = conv->h;
    SDL_LockSurface(conv);
    // Copied row by row, since the pitch may include padding after the last pixel.
    for (int y = 0; y < conv->h; ++y) {
        const uint16_t* row = (const uint16_t*)((const uint8_t*)conv->pixels + y * conv->pitch);
        p.pixels.insert(p.pixels.end(), row, row + conv->w);
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    SDL_FreeSurface(fmt);
    SDL_FreeSurface(loaded);
    return p;
}

::testing::AssertionResult ShowsDoubled(const Picture& screen, const Picture& picture) {
    // Sizes are checked first because at() does no bounds check.
    if (screen.w != 320 || screen.h != 240) return ::testing::AssertionFailure() << "screenshot is not 320 x 240";
    if (picture.w != 160 || picture.h != 120) return ::testing::AssertionFailure() << "picture is not 160 x 120";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (screen.at(x, y) != picture.at(x / 2, y / 2))
                return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
