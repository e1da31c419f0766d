// The level backgrounds. Each level script names one of these; the terrain
// is drawn over them, so they stay a little softer and less saturated than
// the rock colours the scripts choose.
#include <cmath>
#include <vector>

#include "noise.h"
#include "pictures.h"
#include "scenery.h"

namespace assets {

namespace {

constexpr int W = kPlayfieldW;
constexpr int H = kPlayfieldH;
constexpr float kTau = 6.2831853f;

// Vertical light streaks from a point above, as sunbeams through cloud gaps
// or light falling into a cave.
void light_shafts(Image& img, float src_x, float src_y, Rgb c, float strength, uint32_t seed) {
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            float dx = x + 0.5f - src_x, dy = y + 0.5f - src_y;
            if (dy <= 0.0f) continue;
            float angle = std::atan2(dx, dy);
            float beams = smoothstep(0.55f, 0.8f, value_noise(angle * 9.0f, 0.5f, seed));
            float fade = std::exp(-std::sqrt(dx * dx + dy * dy) / 70.0f);
            img.add_light(x, y, c, beams * fade * strength);
        }
    }
}

}  // namespace

Image paint_sky() {
    // A clear midday sky: deep blue overhead paling to the horizon, a high
    // sun, wispy high cloud and a bank of cumulus lower down.
    Image img(W, H);
    img.vertical_gradient({{0.0f, rgb8(40, 100, 200)}, {0.55f, rgb8(110, 170, 235)}, {1.0f, rgb8(200, 230, 250)}});
    img.glow(34, 20, 60, rgb8(255, 250, 220), 0.35f);
    img.disc(34, 20, 6, rgb8(255, 255, 240));
    clouds(img, CloudLayer{4, 50, 0.02f, 0.09f, 0.5f, 101, rgb8(255, 255, 255), rgb8(200, 220, 245), 0.55f});
    clouds(img, CloudLayer{44, 112, 0.03f, 0.045f, 0.47f, 102, rgb8(255, 255, 255), rgb8(150, 170, 205), 0.95f});
    // A few far-off birds, two-pixel wing strokes.
    const int birds[][2] = {{112, 30}, {120, 26}, {126, 33}, {60, 44}};
    for (const auto& b : birds) {
        img.line(b[0] - 2.0f, b[1] - 1.0f, static_cast<float>(b[0]), static_cast<float>(b[1]), 0.8f, rgb8(50, 60, 90), 0.7f);
        img.line(static_cast<float>(b[0]), static_cast<float>(b[1]), b[0] + 2.0f, b[1] - 1.0f, 0.8f, rgb8(50, 60, 90), 0.7f);
    }
    return img;
}

Image paint_nebula() {
    // Deep space: a magenta and teal gas cloud bent by domain warping, dark
    // dust lanes, and stars of every brightness.
    Image img(W, H, rgb8(4, 4, 16));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            float wx = x + 30.0f * fbm(x * 0.012f, y * 0.012f, 201, 3);
            float wy = y + 30.0f * fbm(x * 0.012f + 5.0f, y * 0.012f, 202, 3);
            float gas = fbm(wx * 0.02f, wy * 0.02f, 203, 5);
            float hue = fbm(wx * 0.01f + 9.0f, wy * 0.01f, 204, 3);
            float dust = fbm(x * 0.05f, y * 0.03f, 205, 4);
            float density = smoothstep(0.38f, 0.75f, gas) * (1.0f - 0.8f * smoothstep(0.55f, 0.7f, dust));
            Rgb c = mix(rgb8(210, 40, 140), rgb8(30, 170, 190), smoothstep(0.35f, 0.65f, hue));
            img.add_light(x, y, c, density * 0.75f);
            // Hot bright core where the gas is densest.
            img.add_light(x, y, rgb8(255, 220, 240), smoothstep(0.68f, 0.85f, gas) * 0.5f);
        }
    }
    starfield(img, 206, 260, 0, H, 0.9f, rgb8(180, 200, 255));
    img.glow(118, 38, 12, rgb8(200, 220, 255), 0.6f);
    img.disc(118, 38, 1.2f, rgb8(255, 255, 255));
    img.glow(40, 84, 8, rgb8(255, 210, 180), 0.5f);
    return img;
}

Image paint_sunset() {
    // A retro sunset over the sea: a banded gradient sky, a huge sun with
    // horizontal slits, dark islands, and the sun's glitter on the water.
    Image img(W, H);
    const int horizon = 76;
    img.vertical_gradient({{0.00f, rgb8(40, 20, 80)},
                           {0.30f, rgb8(130, 40, 120)},
                           {0.52f, rgb8(240, 90, 90)},
                           {0.63f, rgb8(255, 170, 80)},
                           {0.64f, rgb8(30, 20, 70)},
                           {1.00f, rgb8(10, 10, 40)}});
    clouds(img, CloudLayer{18, 58, 0.02f, 0.16f, 0.52f, 301, rgb8(255, 150, 140), rgb8(110, 40, 100), 0.75f});
    // The sun: a disc fading from yellow to pink, cut by slits that widen
    // towards the horizon.
    const float cx = 80, cy = 62, r = 24;
    img.glow(cx, cy, 55, rgb8(255, 130, 80), 0.4f);
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < W; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float cover = clamp01(r - std::sqrt(dx * dx + dy * dy) + 0.5f);
            if (cover <= 0.0f) continue;
            float t = (y - (cy - r)) / (2.0f * r);
            if (y > cy - 4) {
                float slit = std::fmod(static_cast<float>(y - static_cast<int>(cy) + 4), 5.0f);
                if (slit < (y - cy + 4) / 7.0f) continue;
            }
            img.blend(x, y, mix(rgb8(255, 240, 120), rgb8(255, 80, 130), t), cover);
        }
    }
    // Islands on the horizon.
    for (int x = 0; x < W; ++x) {
        float h = 0.0f;
        h = std::fmax(h, 9.0f * (1.0f - std::pow(std::fabs(x - 22.0f) / 26.0f, 2.0f)));
        h = std::fmax(h, 5.0f * (1.0f - std::pow(std::fabs(x - 138.0f) / 18.0f, 2.0f)));
        h += (fbm(x * 0.2f, 0.5f, 302, 2) - 0.5f) * 2.0f * (h > 0.5f ? 1.0f : 0.0f);
        for (int y = horizon - static_cast<int>(h); y < horizon; ++y) img.set(x, y, rgb8(40, 12, 50));
    }
    // Water: glitter in the sun's column, fading with distance.
    Rng rng(303);
    for (int y = horizon; y < H; ++y) {
        float depth = static_cast<float>(y - horizon) / (H - horizon);
        for (int x = 0; x < W; ++x) {
            float wave = value_noise(x * 0.15f, y * 0.9f, 304);
            float column = std::exp(-std::pow((x - cx) / (10.0f + depth * 40.0f), 2.0f));
            img.add_light(x, y, rgb8(255, 170, 110), column * smoothstep(0.55f, 0.8f, wave) * (1.0f - depth * 0.5f));
            img.add_light(x, y, rgb8(120, 60, 140), smoothstep(0.7f, 0.9f, wave) * 0.25f);
        }
    }
    for (int i = 0; i < 40; ++i) {
        int y = rng.range_int(horizon + 1, H - 1);
        int x = static_cast<int>(cx + rng.bipolar() * (8.0f + (y - horizon) * 1.2f));
        img.add_light(x, y, rgb8(255, 230, 160), 0.6f);
    }
    return img;
}

Image paint_cavern() {
    // Inside a mountain: layers of stalactites and stalagmites fading into
    // warm haze, a shaft of daylight from a crack above, glowing crystals.
    Image img(W, H);
    img.vertical_gradient({{0.0f, rgb8(60, 40, 50)}, {0.5f, rgb8(100, 70, 60)}, {1.0f, rgb8(50, 34, 40)}});
    light_shafts(img, 110, -20, rgb8(255, 220, 160), 0.45f, 401);

    // Three depth layers of stalactites and stalagmites, the far ones
    // lighter (lost in the haze). Each spike is a narrow cone; the rock
    // between spikes is a gently wavy band along the roof and the floor.
    const Rgb layers[3] = {rgb8(90, 64, 66), rgb8(62, 42, 50), rgb8(32, 22, 30)};
    Rng rng(401);
    for (int layer = 0; layer < 3; ++layer) {
        const float band = 4.0f + layer * 5.0f;
        std::vector<float> roof(W), floor_(W);
        for (int x = 0; x < W; ++x) {
            roof[x] = band + 4.0f * fbm(x * 0.05f, 1.0f + layer, 410 + layer, 3);
            floor_[x] = H - band - 5.0f * fbm(x * 0.05f, 5.0f + layer, 420 + layer, 3);
        }
        for (int k = 0; k < 9 + layer * 3; ++k) {
            bool hanging = k % 2 == 0;
            float cx = rng.range(0.0f, static_cast<float>(W));
            float half = rng.range(2.5f, 5.5f + layer);
            float len = rng.range(10.0f, 22.0f + layer * 8.0f);
            for (int x = static_cast<int>(cx - half) - 1; x <= static_cast<int>(cx + half) + 1; ++x) {
                if (x < 0 || x >= W) continue;
                float reach = len * (1.0f - std::fabs(x + 0.5f - cx) / half);
                if (hanging) roof[x] = std::fmax(roof[x], band + reach);
                else floor_[x] = std::fmin(floor_[x], H - band - reach);
            }
        }
        for (int x = 0; x < W; ++x) {
            for (int y = 0; y < H; ++y) {
                float cov = clamp01(roof[x] - y + 0.5f) + clamp01(y - floor_[x] + 0.5f);
                if (cov > 0.0f) img.blend(x, y, layers[layer], clamp01(cov));
            }
            // Damp sheen on the nearest rock edges.
            if (layer == 2) {
                img.blend(x, static_cast<int>(roof[x]), rgb8(140, 110, 110), 0.5f);
                img.blend(x, static_cast<int>(floor_[x]), rgb8(170, 130, 115), 0.6f);
            }
        }
    }
    // Crystals: small glowing points with a halo, clustered near the walls.
    const float crystals[][3] = {{14, 100, 0}, {20, 104, 1}, {142, 96, 0}, {150, 101, 1},
                                 {70, 12, 1},  {96, 8, 0},   {34, 18, 1},  {126, 108, 0}};
    for (const auto& c : crystals) {
        Rgb col = c[2] > 0.5f ? rgb8(120, 230, 255) : rgb8(230, 120, 255);
        img.glow(c[0], c[1], 9, col, 0.45f);
        img.line(c[0], c[1] - 2, c[0], c[1] + 2, 1.0f, scale(add(col, Rgb{0.3f, 0.3f, 0.3f}), 1.0f));
    }
    return img;
}

Image paint_hills() {
    // Rolling green hills on a fair day, layered with aerial perspective:
    // each farther ridge paler and bluer.
    Image img(W, H);
    img.vertical_gradient({{0.0f, rgb8(110, 170, 230)}, {0.6f, rgb8(200, 225, 240)}, {1.0f, rgb8(240, 235, 215)}});
    img.glow(122, 26, 40, rgb8(255, 245, 200), 0.35f);
    img.disc(122, 26, 5, rgb8(255, 252, 230));
    clouds(img, CloudLayer{6, 44, 0.025f, 0.07f, 0.52f, 501, rgb8(255, 255, 255), rgb8(190, 205, 225), 0.8f});
    silhouette(img, Skyline{56, 13, 0.03f, 502, 4, true}, rgb8(150, 175, 205), 0.15f, rgb8(240, 245, 255), 0.6f);
    silhouette(img, Skyline{70, 7, 0.025f, 503, 3, false}, rgb8(110, 160, 140), 0.1f, rgb8(210, 230, 190), 0.4f);
    silhouette(img, Skyline{82, 8, 0.03f, 504, 3, false}, rgb8(80, 150, 90), -0.1f, rgb8(190, 230, 150), 0.5f);
    silhouette(img, Skyline{96, 9, 0.022f, 505, 3, false}, rgb8(60, 130, 60), -0.3f, rgb8(170, 220, 110), 0.6f);
    // Little round trees along the nearest ridge.
    Skyline near{96, 9, 0.022f, 505, 3, false};
    const int trees[] = {12, 19, 44, 100, 108, 140};
    for (int tx : trees) {
        float ty = near.top(static_cast<float>(tx));
        img.line(tx + 0.5f, ty - 1.0f, tx + 0.5f, ty + 2.0f, 1.0f, rgb8(70, 50, 30));
        img.disc(tx + 0.5f, ty - 3.5f, 2.6f, rgb8(40, 100, 45));
        img.disc(tx - 0.3f, ty - 4.3f, 1.3f, rgb8(90, 160, 80), 0.8f);
    }
    // Meadow texture on the near slope.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (y > near.top(static_cast<float>(x)) + 2)
                img.blend(x, y, rgb8(120, 170, 70), smoothstep(0.6f, 0.9f, fbm(x * 0.2f, y * 0.35f, 506, 2)) * 0.4f);
    return img;
}

Image paint_aurora() {
    // A polar night: green and violet aurora curtains over snowy peaks that
    // mirror in a still lake.
    Image img(W, H);
    const int shore = 92;
    img.vertical_gradient({{0.0f, rgb8(6, 8, 30)}, {0.7f, rgb8(14, 30, 60)}, {1.0f, rgb8(20, 40, 70)}});
    starfield(img, 601, 160, 0, shore, 0.9f, rgb8(200, 220, 255));
    for (int y = 0; y < shore; ++y) {
        for (int x = 0; x < W; ++x) {
            // The curtain hangs from a wavy line; its fine vertical rays come
            // from noise stretched along y.
            float base = 46.0f + 14.0f * std::sin(x * 0.035f + 1.0f) + 6.0f * std::sin(x * 0.09f);
            float above = base - static_cast<float>(y);
            if (above < -14.0f) continue;
            float rays = fbm(x * 0.25f + y * 0.05f, y * 0.01f, 602, 3);
            float height_fade = std::exp(-std::fmax(0.0f, above) / 26.0f);
            float bottom_edge = smoothstep(-14.0f, 2.0f, above);
            bottom_edge *= bottom_edge;
            float strength = (0.35f + 0.9f * smoothstep(0.4f, 0.75f, rays)) * height_fade * bottom_edge;
            float broad = 0.5f + 0.5f * std::sin(x * kTau / 90.0f);
            Rgb c = mix(rgb8(60, 255, 140), rgb8(170, 80, 255), clamp01(above / 40.0f));
            img.add_light(x, y, c, strength * (0.35f + 0.45f * broad));
        }
    }
    Skyline peaks{78, 14, 0.03f, 603, 4, true};
    for (int x = 0; x < W; ++x) {
        float top = peaks.top(static_cast<float>(x));
        for (int y = static_cast<int>(top); y < shore; ++y) {
            float depth = (y - top) / 14.0f;
            // Snow caps: pale near the summit line, dark rock lower down.
            Rgb c = mix(rgb8(200, 215, 235), rgb8(30, 40, 70), smoothstep(0.2f, 1.2f, depth));
            // The aurora lights the left-facing slopes a little.
            float slope = peaks.top(x + 1.0f) - top;
            if (slope > 0.0f) c = mix(c, rgb8(120, 240, 180), 0.12f * clamp01(1.0f - depth));
            img.set(x, y, c);
        }
    }
    // The lake: mirror everything above the shore, darkened and rippled.
    for (int y = shore; y < H; ++y) {
        int d = y - shore;
        for (int x = 0; x < W; ++x) {
            int sx = x + static_cast<int>(std::lround(std::sin(y * 1.7f + x * 0.05f) * 0.8f));
            sx = sx < 0 ? 0 : (sx >= W ? W - 1 : sx);
            int sy = shore - 1 - d;
            Rgb c = scale(img.get(sx, sy < 0 ? 0 : sy), 0.55f);
            img.set(x, y, add(c, rgb8(4, 10, 22)));
        }
    }
    img.fill_rect(0, shore, W, 1, rgb8(20, 30, 50));
    return img;
}

Image paint_desert() {
    // Desert dunes at dusk under a big pale moon; crests lit on one side.
    Image img(W, H);
    img.vertical_gradient({{0.0f, rgb8(30, 30, 80)}, {0.45f, rgb8(120, 80, 130)}, {0.7f, rgb8(240, 150, 110)}});
    starfield(img, 701, 60, 0, 40, 0.7f, rgb8(255, 230, 200));
    img.glow(40, 36, 24, rgb8(255, 240, 220), 0.3f);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            float dx = (x + 0.5f - 40.0f) / 11.0f, dy = (y + 0.5f - 36.0f) / 11.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            if (d >= 1.05f) continue;
            float craters = smoothstep(0.55f, 0.75f, fbm(x * 0.25f, y * 0.25f, 702, 3));
            Rgb c = mix(rgb8(255, 245, 225), rgb8(220, 200, 190), craters);
            img.blend(x, y, c, clamp01((1.0f - d) * 11.0f));
        }
    }
    // Dunes from far to near. Each profile is a skewed sine (gentle
    // windward slope, steep lee side); flanks facing the moon are lit.
    struct Dune { float base, amp, period, phase; Rgb lit, shade; };
    const Dune dunes[] = {{70, 6, 64, 0.3f, rgb8(215, 140, 115), rgb8(150, 85, 95)},
                          {84, 9, 88, 2.0f, rgb8(235, 155, 100), rgb8(145, 75, 75)},
                          {100, 12, 120, 4.1f, rgb8(248, 172, 96), rgb8(135, 62, 58)}};
    for (const Dune& dn : dunes) {
        auto top_at = [&](float x) {
            float ph = x * kTau / dn.period + dn.phase;
            return dn.base - dn.amp * std::sin(ph + 0.6f * std::sin(ph));
        };
        for (int x = 0; x < W; ++x) {
            float top = top_at(x + 0.5f);
            int first = static_cast<int>(std::ceil(top));
            for (int y = first - 1; y < H; ++y) {
                // The light/shadow edge runs down and to the right from each
                // crest, so judge the slope a little up-wind of the pixel.
                float below = y + 0.5f - top;
                float sx = x + 0.5f - below * 1.4f;
                float slope = top_at(sx + 0.5f) - top_at(sx - 0.5f);  // < 0: faces the moon
                float lit = smoothstep(0.15f, -0.35f, slope);
                Rgb c = mix(dn.shade, dn.lit, lit);
                c = mix(c, dn.shade, clamp01(below / 40.0f) * 0.5f);
                if (y == first - 1) img.blend(x, y, c, static_cast<float>(first) - top);
                else img.set(x, y, c);
            }
        }
    }
    // Wind ripples on the nearest dune.
    for (int y = 104; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.blend(x, y, rgb8(110, 50, 50), 0.2f * smoothstep(0.8f, 1.0f, std::sin(x * 0.5f + y * 1.3f + 3.0f * fbm(x * 0.05f, y * 0.1f, 703, 2))));
    return img;
}

Image paint_reef() {
    // Under the sea: blue-green depth gradient, wavering light rays from the
    // surface, kelp silhouettes and rising bubbles.
    Image img(W, H);
    img.vertical_gradient({{0.0f, rgb8(60, 180, 200)}, {0.4f, rgb8(20, 110, 150)}, {1.0f, rgb8(6, 30, 70)}});
    // Surface shimmer at the very top.
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < 6; ++y)
            img.add_light(x, y, rgb8(200, 255, 255), smoothstep(0.5f, 0.8f, value_noise(x * 0.3f, y * 0.8f, 801)) * (1.0f - y / 6.0f) * 0.7f);
    light_shafts(img, 60, -40, rgb8(180, 255, 240), 0.35f, 802);
    // Kelp: swaying strands of overlapping discs rising from the sea bed.
    Rng rng(803);
    for (int k = 0; k < 11; ++k) {
        float x = rng.range(0.0f, static_cast<float>(W));
        float height = rng.range(30.0f, 70.0f);
        float phase = rng.range(0.0f, kTau);
        bool far = k % 2 == 0;
        Rgb c = far ? rgb8(20, 70, 80) : rgb8(10, 45, 40);
        for (float t = 0.0f; t < height; t += 0.7f) {
            float sway = std::sin(t * 0.09f + phase) * t * 0.12f;
            img.disc(x + sway, H - t, far ? 1.2f : 1.7f, c);
        }
    }
    // Sandy bed and rocks at the bottom.
    silhouette(img, Skyline{112, 4, 0.05f, 804, 3, false}, rgb8(40, 60, 70), -0.4f, rgb8(90, 150, 150), 0.5f);
    // Bubbles: small rings with a bright rim.
    for (int i = 0; i < 26; ++i) {
        float x = rng.range(4.0f, W - 4.0f), y = rng.range(10.0f, H - 10.0f), r = rng.range(0.7f, 2.2f);
        img.disc(x, y, r, rgb8(190, 250, 255), 0.35f);
        img.disc(x, y, r * 0.6f, rgb8(40, 120, 150), 0.3f);
        img.set(static_cast<int>(x - r * 0.4f), static_cast<int>(y - r * 0.4f), rgb8(230, 255, 255));
    }
    return img;
}

const std::vector<LevelBackground>& level_backgrounds() {
    static const std::vector<LevelBackground> list = {
        {"sky.bmp", paint_sky},       {"nebula.bmp", paint_nebula}, {"sunset.bmp", paint_sunset},
        {"cavern.bmp", paint_cavern}, {"hills.bmp", paint_hills},   {"aurora.bmp", paint_aurora},
        {"desert.bmp", paint_desert}, {"reef.bmp", paint_reef},
    };
    return list;
}

}  // namespace assets
