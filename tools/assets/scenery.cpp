/*
 * Paints landscape layers onto an image the caller supplies, so the order of calls decides what
 * lies in front. Star light is added to the pixels already there, silhouettes overwrite them from
 * the outline down to the bottom row, and clouds are blended in by density. Positions and shapes
 * come from the seeds passed in, and no state is held between calls.
 */
#include "scenery.h"

#include <algorithm>
#include <cmath>

#include "noise.h"

namespace assets {

void starfield(Image& img, uint64_t seed, int count, int y0, int y1, float brightness, Rgb tint) {
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        int x = rng.range_int(0, img.width() - 1);
        int y = rng.range_int(y0, y1 - 1);
        // Drawn for bright stars too, although they ignore it, so the sequence of random draws is
        // the same for both kinds.
        float b = rng.range(0.25f, 0.8f) * brightness;
        // Stars fade out towards the bottom of their band (haze near the horizon).
        float fade = 1.0f - 0.7f * static_cast<float>(y - y0) / std::max(1, y1 - y0);
        bool bright = rng.range_int(0, 11) == 0;
        Rgb c = mix(Rgb{1, 1, 1}, tint, rng.uniform() * 0.6f);
        if (bright) {
            img.add_light(x, y, c, brightness * fade);
            for (int d = -1; d <= 1; d += 2) {
                img.add_light(x + d, y, c, 0.45f * brightness * fade);
                img.add_light(x, y + d, c, 0.45f * brightness * fade);
            }
        } else {
            img.add_light(x, y, c, b * fade);
        }
    }
}

float Skyline::top(float x) const {
    float n = fbm(x * freq, 0.5f, seed, octaves);
    // The fold puts crests where the noise crosses 0.5: that becomes 1 and row base - amp, while 0
    // or 1 becomes 0 and row base + amp.
    if (ridged) n = 1.0f - std::fabs(n * 2.0f - 1.0f);
    return base - amp * (n * 2.0f - 1.0f);
}

void silhouette(Image& img, const Skyline& sky, Rgb fill, float depth_shade, Rgb rim, float rim_alpha) {
    for (int x = 0; x < img.width(); ++x) {
        float top = sky.top(static_cast<float>(x));
        // A top of 10.3 gives first = 11 and part = 0.7, so row 10 is blended at 70% and rows from
        // 11 down are solid.
        int first = static_cast<int>(std::ceil(top));
        // Partial coverage of the top pixel keeps the outline smooth.
        float part = static_cast<float>(first) - top;
        for (int y = std::max(0, first - 1); y < img.height(); ++y) {
            float depth = (y - top) / std::max(1.0f, img.height() - top);
            Rgb c = depth_shade >= 0.0f ? mix(fill, Rgb{1, 1, 1}, depth * depth_shade)
                                        : mix(fill, Rgb{0, 0, 0}, -depth * depth_shade);
            if (y == first - 1) {
                img.blend(x, y, c, part);
            } else {
                img.set(x, y, c);
            }
            if (y == first) img.blend(x, y, rim, rim_alpha);
        }
    }
}

void clouds(Image& img, const CloudLayer& l) {
    for (int y = std::max(0, l.y0); y < std::min(img.height(), l.y1); ++y) {
        // Thin out at the layer's top and bottom so it has no hard edge.
        float band = static_cast<float>(y - l.y0) / std::max(1, l.y1 - l.y0);
        float edge = smoothstep(0.0f, 0.25f, band) * smoothstep(1.0f, 0.7f, band);
        for (int x = 0; x < img.width(); ++x) {
            float n = fbm(x * l.sx, y * l.sy, l.seed, 5);
            float d = smoothstep(l.cover, l.cover + 0.18f, n) * edge;
            if (d <= 0.0f) continue;
            // Light from above: compare with the density a little higher up.
            float above = fbm(x * l.sx, (y - 2.5f) * l.sy, l.seed, 5);
            // Equal densities give 0.5, halfway between shade and light. Where the cloud is denser
            // here than above, the pixel turns lighter, reaching full light at a difference of
            // about 0.083.
            float lit = clamp01(0.5f + (n - above) * 6.0f);
            img.blend(x, y, mix(l.shade, l.light, lit), d * l.opacity);
        }
    }
}

}  // namespace assets
