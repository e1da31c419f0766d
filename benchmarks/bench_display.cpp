// Presenting a frame on a desktop: the 320 × 240 screen copied into the
// window at a whole scale, turned into the window's pixel format.  At 40
// frames a second this runs once per frame.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <memory>

#include "core/display.h"

namespace {

// A 320 × 240 RGB565 picture with every pixel different from its
// neighbours, and an output surface of the given depth at `scale`.
void BM_ScaleFrame(benchmark::State& state) {
    const int scale = (int)state.range(0);
    const int depth = (int)state.range(1);
    SDL_Surface* in = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* out =
        depth == 16 ? SDL_CreateRGBSurface(SDL_SWSURFACE, 320 * scale, 240 * scale, 16, 0xF800, 0x07E0, 0x001F, 0)
                    : SDL_CreateRGBSurface(SDL_SWSURFACE, 320 * scale, 240 * scale, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    uint16_t* px = (uint16_t*)in->pixels;
    for (int i = 0; i < 320 * 240; ++i) px[i] = (uint16_t)(i * 2654435761u >> 16);
    auto palette = std::make_unique<DisplayPalette>();
    Display_BuildPalette(out, palette.get());
    for (auto _ : state) {
        Display_ScaleFrame(in, out, 0, 0, scale, *palette);
        benchmark::DoNotOptimize(out->pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)out->pitch * out->h);
    SDL_FreeSurface(in);
    SDL_FreeSurface(out);
}
BENCHMARK(BM_ScaleFrame)->ArgNames({"scale", "bpp"})->Args({3, 32})->Args({3, 16})->Args({4, 32});

}  // namespace
