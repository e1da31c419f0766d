#include "playfield/water.h"

#include <cstdlib>
#include <cstring>


int16_t WaveMap1[kWaterCells];
int16_t WaveMap2[kWaterCells];
int16_t* CT = WaveMap1;
int16_t* NW = WaveMap2;
WaveRect waveRect = {0, 0, 0, 0};
int32_t waveCheck = WAVE_IDLE;

void MakeWave(int x, int y, int16_t height) {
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

int UpdateWaveMap() {
    if (waveCheck == WAVE_IDLE) return 0;
    bool active = false;
    for (int i = waveRect.y + 1; i < waveRect.h - 1; ++i) {
        for (int j = waveRect.x + 1; j < waveRect.w - 1; ++j) {
            int k = i * kWaterWidth + j;
            int32_t s = (int32_t)CT[k - 1] + CT[k + 1] + CT[k - kWaterWidth] + CT[k + kWaterWidth];
            int32_t p = NW[k];
            // The shift count is the low five bits of 1 - p: a still cell
            // (p = 0) halves the sum of its neighbours.
            int16_t n = (int16_t)(s >> ((uint32_t)(1 - p) & 31u));
            int16_t v = (int16_t)(n - n / 4);
            if (v >= -3 && v <= 3) {
                NW[k] = 0;
            } else {
                NW[k] = v;
                active = true;
            }
        }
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
