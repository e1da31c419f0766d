// The desktop icon: the ship climbing over a block of rock that its thrust
// spray eats into, on a rounded dusk-coloured tile.  Painted at each size
// rather than scaled, so the small ones stay sharp.
#include <algorithm>
#include <cmath>

#include "noise.h"
#include "pictures.h"

namespace assets {

namespace {

// Coverage of a rounded square of side s and corner radius r at pixel
// (x, y), sampled 4 × 4 times.
float tile_coverage(int x, int y, float s, float r) {
    int inside = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            float px = x + (i + 0.5f) / 4.0f, py = y + (j + 0.5f) / 4.0f;
            float dx = std::max({r - px, px - (s - r), 0.0f});
            float dy = std::max({r - py, py - (s - r), 0.0f});
            if (dx * dx + dy * dy <= r * r) ++inside;
        }
    return inside / 16.0f;
}

}  // namespace

std::vector<uint8_t> render_icon(int size) {
    const float s = static_cast<float>(size);
    const float u = s / 64.0f;  // one unit of the 64-pixel design
    Image img(size, size);
    img.vertical_gradient({{0.0f, rgb8(24, 16, 64)}, {0.55f, rgb8(110, 40, 120)}, {1.0f, rgb8(240, 120, 70)}});

    // A few stars high up.
    Rng rng(0x1C0Au);
    for (int i = 0; i < 14; ++i) {
        float x = rng.range(4 * u, 60 * u), y = rng.range(4 * u, 26 * u);
        img.disc(x, y, std::max(0.5f, 0.6f * u), rgb8(255, 250, 230), rng.range(0.4f, 0.9f));
    }

    // The rock along the bottom, with a bite taken out under the ship.
    const Rgb edge = rgb8(255, 200, 120), fill = rgb8(170, 80, 30);
    const float top = 46 * u;
    for (int y = static_cast<int>(top); y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f - 32 * u) / (11 * u), dy = (y + 0.5f - top) / (9 * u);
            float ragged = 0.25f * fbm(x / (3 * u), y / (3 * u), 7, 2);
            if (dx * dx + dy * dy < 1.0f - ragged) continue;  // eroded away
            bool rim = y < top + u || dx * dx + dy * dy < 1.25f - ragged;
            img.set(x, y, rim ? edge : fill);
        }

    // The thrust spray, hot near the ship.
    const std::vector<Stop> heat = {{0.0f, rgb8(255, 255, 210)}, {0.4f, rgb8(255, 210, 60)}, {1.0f, rgb8(255, 90, 20)}};
    for (int i = 0; i < 90; ++i) {
        float t = rng.uniform();
        float y = 33 * u + t * 16 * u;
        float x = 32 * u + rng.bipolar() * (1 + t * 7) * u;
        img.disc(x, y, std::max(0.5f, 0.8f * u), ramp(heat, t), 0.9f);
    }
    img.glow(32 * u, 36 * u, 8 * u, rgb8(255, 150, 60), 0.4f);

    // The ship's arrowhead, nose up.
    const float pts[5][2] = {{32, 10}, {44, 34}, {32, 28}, {20, 34}, {32, 10}};
    for (int i = 0; i < 4; ++i)
        img.line(pts[i][0] * u, pts[i][1] * u, pts[i + 1][0] * u, pts[i + 1][1] * u, std::max(1.0f, 2.2f * u),
                 rgb8(230, 250, 255));

    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(size) * size * 4);
    const float radius = 12 * u;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb c = img.get(x, y);
            for (float v : {c.r, c.g, c.b}) rgba.push_back(static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)));
            rgba.push_back(static_cast<uint8_t>(std::lround(tile_coverage(x, y, s, radius) * 255.0f)));
        }
    return rgba;
}

}  // namespace assets
