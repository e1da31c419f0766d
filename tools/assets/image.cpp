/*
 * Implements the colour arithmetic, the canvas drawing operations and the final conversion to
 * bytes. Shapes scan a bounding box, work out a strength for each pixel centre and pass it to
 * blend() or add_light(), which drop pixels outside the canvas, so shapes may overlap the edges.
 * Channels stay unclamped floats while painting; quantize_565() clamps them, picks a level for
 * each and expands it to eight bits.
 */
#include "image.h"

#include <algorithm>
#include <cmath>

namespace assets {

Rgb rgb8(int r, int g, int b) {
    return Rgb{r / 255.0f, g / 255.0f, b / 255.0f};
}

Rgb mix(Rgb a, Rgb b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb a, float k) { return Rgb{a.r * k, a.g * k, a.b * k}; }

Rgb add(Rgb a, Rgb b) { return Rgb{a.r + b.r, a.g + b.g, a.b + b.b}; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Eases from 0 to 1 with a flat slope at both ends; e0 and e1 must differ because their difference
// is the divisor. With edges 0 and 1, x = 0.25 gives 0.0625 * 2.5 = 0.15625.
float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Positions outside the stops take the nearest end colour, and no stops at all gives black.
// Between stops at 0.55 and 1.0, t = 0.775 gives f = 0.5, an even mix. Two stops at the same
// position make a hard step.
Rgb ramp(const std::vector<Stop>& stops, float t) {
    if (stops.empty()) return Rgb{};
    if (t <= stops.front().at) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            float span = stops[i].at - stops[i - 1].at;
            float f = span > 0.0f ? (t - stops[i - 1].at) / span : 1.0f;
            return mix(stops[i - 1].colour, stops[i].colour, f);
        }
    }
    return stops.back().colour;
}

Image::Image(int width, int height, Rgb fill)
    : w_(width), h_(height), px_(static_cast<size_t>(width) * height, fill) {}

void Image::set(int x, int y, Rgb c) {
    if (inside(x, y)) px_[static_cast<size_t>(y) * w_ + x] = c;
}

void Image::blend(int x, int y, Rgb c, float alpha) {
    if (!inside(x, y) || alpha <= 0.0f) return;
    Rgb& p = px_[static_cast<size_t>(y) * w_ + x];
    // Alpha is capped because mix() would otherwise run past c.
    p = mix(p, c, alpha > 1.0f ? 1.0f : alpha);
}

// The sum is not limited here, so overlapping glows can push a channel above 1 until the
// conversion to bytes clamps it.
void Image::add_light(int x, int y, Rgb c, float amount) {
    if (!inside(x, y) || amount <= 0.0f) return;
    Rgb& p = px_[static_cast<size_t>(y) * w_ + x];
    p = add(p, scale(c, amount));
}

void Image::fill_rect(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) set(i, j, c);
}

void Image::vertical_gradient(const std::vector<Stop>& stops) {
    for (int y = 0; y < h_; ++y) {
        // Sampled at the row's centre: four rows read the ramp at 0.125, 0.375, 0.625 and 0.875.
        Rgb c = ramp(stops, (y + 0.5f) / h_);
        for (int x = 0; x < w_; ++x) px_[static_cast<size_t>(y) * w_ + x] = c;
    }
}

void Image::disc(float cx, float cy, float radius, Rgb c, float alpha) {
    int x0 = static_cast<int>(std::floor(cx - radius - 1));
    int x1 = static_cast<int>(std::ceil(cx + radius + 1));
    int y0 = static_cast<int>(std::floor(cy - radius - 1));
    int y1 = static_cast<int>(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float dx = x + 0.5f - cx;
            float dy = y + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            // The edge fades over one pixel: for radius 3, a distance of 2.5 gives full cover, 3
            // gives half and 3.5 none. That half pixel beyond the radius is why the box above is
            // widened.
            float cover = clamp01(radius - d + 0.5f);
            blend(x, y, c, cover * alpha);
        }
    }
}

void Image::glow(float cx, float cy, float radius, Rgb c, float strength) {
    int x0 = static_cast<int>(std::floor(cx - radius));
    int x1 = static_cast<int>(std::ceil(cx + radius));
    int y0 = static_cast<int>(std::floor(cy - radius));
    int y1 = static_cast<int>(std::ceil(cy + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float dx = x + 0.5f - cx;
            float dy = y + 0.5f - cy;
            float f = 1.0f - std::sqrt(dx * dx + dy * dy) / radius;
            if (f > 0.0f) add_light(x, y, c, strength * f * f);
        }
    }
}

void Image::line(float x0, float y0, float x1, float y1, float thickness, Rgb c, float alpha) {
    float r = thickness * 0.5f;
    int bx0 = static_cast<int>(std::floor(std::min(x0, x1) - r - 1));
    int bx1 = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
    int by0 = static_cast<int>(std::floor(std::min(y0, y1) - r - 1));
    int by1 = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
    float vx = x1 - x0;
    float vy = y1 - y0;
    float len2 = vx * vx + vy * vy;
    for (int y = by0; y <= by1; ++y) {
        for (int x = bx0; x <= bx1; ++x) {
            float px = x + 0.5f - x0;
            float py = y + 0.5f - y0;
            // Projects the pixel onto the line and clamps to its ends, which rounds the caps. A
            // line of zero length keeps t at 0 and draws a dot.
            float t = len2 > 0.0f ? clamp01((px * vx + py * vy) / len2) : 0.0f;
            float dx = px - vx * t;
            float dy = py - vy * t;
            float d = std::sqrt(dx * dx + dy * dy);
            blend(x, y, c, clamp01(r - d + 0.5f) * alpha);
        }
    }
}

// Level must fit in the given bits. For level 19 in 5 bits, 19 << 3 is 152, and OR-ing in 152 >> 5
// = 4 gives 156, which shifts back to 19. With 2 or 3 bits one copy does not fill the byte, hence
// the second.
uint8_t expand_level(int level, int bits) {
    int v = level << (8 - bits);
    v |= v >> bits;  // replicate the top bits into the low ones
    if (bits < 4) v |= v >> (2 * bits);
    return static_cast<uint8_t>(v);
}

uint16_t to_565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

namespace {

// 4x4 Bayer thresholds, centred on zero, in units of one quantisation step.
float bayer4(int x, int y) {
    // Entries 0 to 15 become offsets from -0.46875 to +0.46875. Staying under half a step means a
    // value already on a level keeps it.
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
}

// A 5-bit channel at 0.5 scales to 15.5, so negative thresholds round it to 15 and positive ones
// to 16; across a 4x4 tile, half the pixels get each.
uint8_t quantize_channel(float v, int bits, float threshold) {
    int levels = (1 << bits) - 1;
    float f = clamp01(v) * levels + threshold;
    int level = static_cast<int>(std::floor(f + 0.5f));
    level = std::max(0, std::min(levels, level));
    return expand_level(level, bits);
}

}  // namespace

std::vector<uint8_t> quantize_565(const Image& img, bool dither) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            Rgb c = img.get(x, y);
            float t = dither ? bayer4(x, y) : 0.0f;
            out.push_back(quantize_channel(c.r, 5, t));
            out.push_back(quantize_channel(c.g, 6, t));
            out.push_back(quantize_channel(c.b, 5, t));
        }
    }
    return out;
}

}  // namespace assets
