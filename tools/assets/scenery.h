// Landscape building blocks shared by the title and the level backgrounds:
// star fields, mountain and hill silhouettes, and cloud layers.
#pragma once

#include <cstdint>

#include "image.h"

namespace assets {

// Scatters `count` stars between rows y0 and y1. Most are dim single pixels;
// about one in twelve is bright with a small cross-shaped glint.
void starfield(Image& img, uint64_t seed, int count, int y0, int y1, float brightness, Rgb tint);

// Height profile of a skyline: the row where the silhouette starts at column
// x. `ridged` folds the noise for sharp peaks (mountains) instead of rounded
// tops (hills).
struct Skyline {
    float base;   // mean top row
    float amp;    // how far peaks rise above and valleys sink below base
    float freq;   // noise cells per pixel
    uint32_t seed;
    int octaves;
    bool ridged;
    float top(float x) const;
};

// Fills everything below the skyline. The fill darkens or lightens towards
// the bottom by `depth_shade` (-1..1), and the topmost pixel of each column
// gets a rim light of `rim_alpha`.
void silhouette(Image& img, const Skyline& sky, Rgb fill, float depth_shade, Rgb rim, float rim_alpha);

// A soft cloud layer between rows y0 and y1: noise above `cover` becomes
// cloud, lit on top and shaded underneath.
struct CloudLayer {
    int y0, y1;
    float sx, sy;  // noise cells per pixel, horizontally and vertically
    float cover;   // 0..1, higher means fewer clouds
    uint32_t seed;
    Rgb light, shade;
    float opacity;
};
void clouds(Image& img, const CloudLayer& layer);

}  // namespace assets
