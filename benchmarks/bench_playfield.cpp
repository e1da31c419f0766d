// Per-frame playfield work: rebuilding the terrain window from the two maps
// and a ripple update with refraction over the whole playfield.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <vector>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/random.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "playfield/water.h"

namespace {

void FillMaps() {
    GlobalState.gameMode = 1;
    terrainEdgeColour = 0xF800;
    terrainFillColour = 0x07E0;
    init_genrand(1234);
    GenerateLevelMap(3, Level1);
    GenerateLevelMap(4, Level2);
    pCurrentLevel = Level1;
    pNextLevel = Level2;
}

// The plain-array window rebuild at a scroll position that needs both
// copies (part current map, part next map).
void BM_BuildForegroundWindow(benchmark::State& state) {
    FillMaps();
    std::vector<uint16_t> window(kWindowWidth * kWindowHeight);
    const int c = (int)state.range(0);
    for (auto _ : state) {
        BuildForegroundWindow(window.data(), pCurrentLevel, pNextLevel, c);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildForegroundWindow)->Arg(60)->Arg(180);

// The whole frame step of the foreground without scrolling: bonus and swap
// checks, surface lock, both copies, unlock.
void BM_HostUpdateForeground(benchmark::State& state) {
    FillMaps();
    SDL_Surface* fore = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* saved = ForeBufferH;
    ForeBufferH = fore;
    GameState = STATE_PLAYING;
    CurrentLine = 181;
    levelBonusGiven = 1;
    for (auto _ : state) {
        HeightToggle = 0;
        HostUpdateForeground();
        benchmark::ClobberMemory();
    }
    ForeBufferH = saved;
    SDL_FreeSurface(fore);
}
BENCHMARK(BM_HostUpdateForeground);

// One water update and the refraction of the picture over the whole
// playfield, with fresh drops every frame keeping the field active as the
// menu's particles do.
void BM_RippleUpdateAndRefraction(benchmark::State& state) {
    Build_Refraction_Table();
    std::vector<uint16_t> source(kWaterCells), display(kWaterCells);
    for (int i = 0; i < kWaterCells; ++i) source[i] = (uint16_t)(i * 2654435761u >> 16);
    ResetWater(true);
    for (int y = 6; y < kWaterHeight; y += 12)
        for (int x = 5; x < kWaterWidth; x += 10) MakeWave(x, y, -100);
    int frame = 0;
    for (auto _ : state) {
        for (int d = 0; d < 16; ++d) {
            int k = frame * 16 + d;
            MakeWave(1 + (k * 37) % 158, 1 + (k * 53) % 118, -100);
        }
        ++frame;
        UpdateWaveMap();
        RefractPixels(NW, source.data(), display.data(), waveRect);
        benchmark::DoNotOptimize(display.data());
        benchmark::ClobberMemory();
    }
    state.counters["rect_w"] = waveRect.w - waveRect.x;
    state.counters["rect_h"] = waveRect.h - waveRect.y;
}
BENCHMARK(BM_RippleUpdateAndRefraction);

}  // namespace
