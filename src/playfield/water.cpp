#include "playfield/water.h"

#include <cstdlib>
#include <cstring>


int16_t WaveMap1[kWaterCells];
int16_t WaveMap2[kWaterCells];
int16_t* CT = WaveMap1;
int16_t* NW = WaveMap2;
WaveRect waveRect = {0, 0, 0, 0};
int32_t waveCheck = WAVE_IDLE;
bool waterUnseen = false;

void MakeWave(int x, int y, int16_t height) {
    if (waterUnseen) return;
    // The left column and top row never take a drop.
    if (x < 1 || x > kWaterWidth - 1 || y < 1 || y > kWaterHeight - 1) return;
    CT[y * kWaterWidth + x] = height;
    int r = std::abs((int)height) / 10;
    if (r > 160) r = 160;
    int left = x - r < 0 ? 0 : x - r;
    int top = y - r < 0 ? 0 : y - r;
    int right = x + 2 * r > kWaterWidth ? kWaterWidth : x + 2 * r;
    int bottom = y + 2 * r > kWaterHeight ? kWaterHeight : y + 2 * r;
    if (waveCheck == WAVE_IDLE) {
        waveRect = {(int16_t)left, (int16_t)top, (int16_t)right, (int16_t)bottom};
    } else {
        if (left < waveRect.x) waveRect.x = (int16_t)left;
        if (top < waveRect.y) waveRect.y = (int16_t)top;
        if (right > waveRect.w) waveRect.w = (int16_t)right;
        if (bottom > waveRect.h) waveRect.h = (int16_t)bottom;
    }
    waveCheck = WAVE_ACTIVE;
}

// The shift below takes its count from each cell, which x86-64 can do for
// many cells at once only from AVX2 on: GCC builds the function twice and
// picks the AVX2 one at start-up where the processor has it.  Both do the
// same integer arithmetic.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
int UpdateWaveMap() {
    if (waveCheck == WAVE_IDLE || waterUnseen) return 0;
    // The bounds and maps in locals: the compiler cannot tell that the
    // 16-bit stores below leave the 16-bit rectangle alone, and vectorises
    // the row loop only when its length is known.
    const int top = waveRect.y + 1, bottom = waveRect.h - 1;
    const int left = waveRect.x + 1, right = waveRect.w - 1;
    const int16_t* ct = CT;
    int16_t* nw = NW;
    bool active = false;
    for (int i = top; i < bottom; ++i) {
        const int16_t* c = ct + i * kWaterWidth;
        int16_t* row = nw + i * kWaterWidth;
        int moving = 0;  // an int, not a bool: GCC vectorises its reduction
        for (int j = left; j < right; ++j) {
            int32_t s = (int32_t)c[j - 1] + c[j + 1] + c[j - kWaterWidth] + c[j + kWaterWidth];
            int32_t p = row[j];
            // The shift count is the low five bits of 1 - p: a still cell
            // (p = 0) halves the sum of its neighbours.
            int16_t n = (int16_t)(s >> ((uint32_t)(1 - p) & 31u));
            int16_t v = (int16_t)(n - n / 4);
            const int still = v >= -3 && v <= 3;
            row[j] = still ? (int16_t)0 : v;
            moving |= still ^ 1;
        }
        if (moving) active = true;
    }
    int16_t* swap = CT;
    CT = NW;
    NW = swap;
    if (!active && waveCheck == WAVE_ACTIVE) {
        std::memset(WaveMap1, 0, sizeof WaveMap1);
        std::memset(WaveMap2, 0, sizeof WaveMap2);
        waveCheck = WAVE_SETTLING;
        return 1;
    }
    return 0;
}

void ResetWater(bool reset_roles) {
    waveCheck = WAVE_ACTIVE;
    waveRect = {0, 0, (int16_t)kWaterWidth, (int16_t)kWaterHeight};
    if (reset_roles) {
        CT = WaveMap1;
        NW = WaveMap2;
    }
    std::memset(WaveMap1, 0, sizeof WaveMap1);
    std::memset(WaveMap2, 0, sizeof WaveMap2);
}
