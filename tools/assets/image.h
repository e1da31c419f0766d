// A small floating-point RGB canvas and the drawing operations the picture
// generators need. Pictures are painted in linear 0..1 floats and only turned
// into bytes at the end, where they are dithered onto the 5-6-5 levels that
// the 16-bit screen will show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assets {

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

Rgb rgb8(int r, int g, int b);              // from 0..255 components
Rgb mix(Rgb a, Rgb b, float t);             // a + (b - a) * t
Rgb scale(Rgb a, float k);
Rgb add(Rgb a, Rgb b);

float clamp01(float v);
float smoothstep(float e0, float e1, float x);

// A colour ramp: stops sorted by position, evaluated with linear blending.
struct Stop {
    float at;
    Rgb colour;
};
Rgb ramp(const std::vector<Stop>& stops, float t);

class Image {
public:
    Image(int width, int height, Rgb fill = Rgb{});

    int width() const { return w_; }
    int height() const { return h_; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

    Rgb get(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
    void set(int x, int y, Rgb c);                  // ignored outside
    void blend(int x, int y, Rgb c, float alpha);   // over-blend, ignored outside
    void add_light(int x, int y, Rgb c, float amount);  // additive glow

    void fill_rect(int x, int y, int w, int h, Rgb c);
    void vertical_gradient(const std::vector<Stop>& stops);

    // Anti-aliased filled disc, coverage from the pixel-centre distance.
    void disc(float cx, float cy, float radius, Rgb c, float alpha = 1.0f);
    // Soft additive glow falling off as (1 - d/radius)^2.
    void glow(float cx, float cy, float radius, Rgb c, float strength);
    // Anti-aliased line of the given thickness (a capsule).
    void line(float x0, float y0, float x1, float y1, float thickness, Rgb c, float alpha = 1.0f);

private:
    int w_;
    int h_;
    std::vector<Rgb> px_;
};

// Turns the canvas into 8-bit RGB triples (top row first). Each channel is
// ordered-dithered onto the 5-6-5 grid and written as the bit-replicated
// 8-bit value of that level, so that truncating to 16 bits gives back exactly
// the chosen level and smooth gradients do not band on the handheld.
std::vector<uint8_t> quantize_565(const Image& img, bool dither = true);

// The 8-bit value whose truncation to `bits` bits is `level` (bit replication).
uint8_t expand_level(int level, int bits);

// RGB565 value that SDL's 24-to-16-bit conversion (plain truncation) gives.
uint16_t to_565(uint8_t r, uint8_t g, uint8_t b);

}  // namespace assets
