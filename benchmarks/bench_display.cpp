// Presenting a frame on a desktop: the 320 × 240 screen copied into the
// window at a whole scale, turned into the window's pixel format.  At 40
// frames a second this runs once per frame.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <memory>
#include <vector>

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

// A frame of play as the window sees it: the ship, the particles and the
// counters change a few short spans here and there (64 spans of 1 to 16
// pixels, about 540 of the 76 800), and the rest of the frame's work has
// pushed the scaler's data out of the cache by the time the next frame is
// shown.
void BM_ScaleChangedSpans(benchmark::State& state) {
    SDL_Surface* in = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 960, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    uint16_t* px = (uint16_t*)in->pixels;
    for (int i = 0; i < 320 * 240; ++i) px[i] = (uint16_t)(i * 2654435761u >> 16);
    auto palette = std::make_unique<DisplayPalette>();
    Display_BuildPalette(out, palette.get());
    struct Span {
        int row, left, right;
    } spans[64];
    uint32_t r = 12345;
    for (Span& sp : spans) {
        r = r * 1103515245u + 12345u;
        sp.row = (int)(r >> 8) % 240;
        sp.left = (int)(r >> 20) % 300;
        sp.right = sp.left + (int)(r % 16);
    }
    std::vector<uint8_t> other(4 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < other.size(); i += 64) other[i]++;
        state.ResumeTiming();
        for (const Span& sp : spans) Display_ScaleSpan(in, out, 0, 0, 4, *palette, sp.row, sp.left, sp.right);
        benchmark::DoNotOptimize(out->pixels);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(in);
    SDL_FreeSurface(out);
}
BENCHMARK(BM_ScaleChangedSpans);

}  // namespace
