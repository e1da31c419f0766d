// The title picture and the menu background.
#include <cmath>

#include "lettering.h"
#include "noise.h"
#include "pictures.h"
#include "scenery.h"

namespace assets {

namespace {

// A block of the game's rock: filled rectangle with a one-pixel outline.
void rock_block(Image& img, int x, int y, int w, int h, Rgb edge, Rgb fill) {
    img.fill_rect(x, y, w, h, edge);
    img.fill_rect(x + 1, y + 1, w - 2, h - 2, fill);
}

// The player's ship, the arrowhead outline of the game, nose up, drawn with
// thin anti-aliased lines around (cx, cy) at `size` pixels per model unit.
void ship_outline(Image& img, float cx, float cy, float size, Rgb c) {
    // Model points with the nose along -y (up).
    const float pts[9][2] = {{0, -6}, {6, 6}, {1, 2}, {0, 2}, {0, 0}, {0, 6}, {0, 2}, {-1, 2}, {-6, 6}};
    for (int i = 0; i < 9; ++i) {
        const float* a = pts[i];
        const float* b = pts[(i + 1) % 9];
        img.line(cx + a[0] * size, cy + a[1] * size, cx + b[0] * size, cy + b[1] * size, 1.0f, c);
    }
}

// Thrust particles spraying down from the ship and chewing into the rock.
void thrust_plume(Image& img, float x, float y, uint64_t seed) {
    Rng rng(seed);
    const std::vector<Stop> heat = {{0.0f, rgb8(255, 255, 200)}, {0.3f, rgb8(255, 220, 60)},
                                    {0.65f, rgb8(255, 110, 20)}, {1.0f, rgb8(170, 20, 10)}};
    for (int i = 0; i < 300; ++i) {
        float t = rng.uniform();
        float dist = t * 46.0f + rng.uniform() * 3.0f;
        float spread = rng.bipolar() * (0.5f + dist * 0.32f);
        int px = static_cast<int>(x + spread);
        int py = static_cast<int>(y + dist);
        img.add_light(px, py, ramp(heat, dist / 48.0f), 0.75f - 0.35f * t);
    }
    img.glow(x, y + 10, 14, rgb8(255, 120, 40), 0.3f);
}

// A thin tilted ring around a planet; `near_half` picks the half in front.
void planet_ring(Image& img, float cx, float cy, float r, bool near_half) {
    const float tilt = -0.22f, ca = std::cos(tilt), sa = std::sin(tilt);
    const int steps = 96;
    for (int i = 0; i < steps; ++i) {
        float a0 = i * 6.2831853f / steps, a1 = (i + 1) * 6.2831853f / steps;
        bool is_near = std::sin((a0 + a1) * 0.5f) > 0.0f;
        if (is_near != near_half) continue;
        auto pt = [&](float a, float& x, float& y) {
            float u = std::cos(a) * r * 1.8f, v = std::sin(a) * r * 0.42f;
            x = cx + u * ca - v * sa;
            y = cy + u * sa + v * ca;
        };
        float x0, y0, x1, y1;
        pt(a0, x0, y0);
        pt(a1, x1, y1);
        img.line(x0, y0, x1, y1, 1.3f, rgb8(255, 214, 190), 0.7f);
    }
}

void title_lettering(Image& img) {
    const std::string word = "VELKARIS";
    const float unit = 1.4f, gap = 4.4f, slant = 0.18f;
    float width = StrokeText::measure(word, unit, gap) + slant * 14.0f * unit;
    StrokeText text(word, (kPlayfieldW - width) * 0.5f, 14.0f, unit, gap, slant);
    const float half = 1.9f;  // half the stroke thickness in pixels

    // Body colours from the cap line to the base: pale gold, hot orange,
    // a dark "horizon" notch, then magenta, like polished metal at dusk.
    const std::vector<Stop> body = {{0.00f, rgb8(255, 255, 225)}, {0.40f, rgb8(255, 210, 90)},
                                    {0.54f, rgb8(255, 140, 40)},  {0.56f, rgb8(150, 40, 60)},
                                    {0.64f, rgb8(255, 90, 120)},  {1.00f, rgb8(200, 40, 150)}};
    const Rgb outline = rgb8(20, 8, 40);
    const Rgb glow = rgb8(90, 200, 255);

    for (int y = 0; y < kPlayfieldH; ++y) {
        for (int x = 0; x < kPlayfieldW; ++x) {
            if (x < text.left() - 8 || x > text.right() + 8 || y < text.top() - 8 || y > text.bottom() + 8)
                continue;
            // 4 x 4 supersampling of stroke body, outline and drop shadow.
            float body_cov = 0, line_cov = 0, shadow_cov = 0, frac = 0;
            float nearest = 1e9f;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    float px = x + (sx + 0.5f) / 4.0f;
                    float py = y + (sy + 0.5f) / 4.0f;
                    float d = text.distance(px, py);
                    nearest = std::fmin(nearest, d);
                    if (d < half) {
                        body_cov += 1;
                        frac += text.height_fraction(py);
                    } else if (d < half + 1.1f) {
                        line_cov += 1;
                    }
                    if (text.distance(px - 2.0f, py - 2.0f) < half + 1.1f) shadow_cov += 1;
                }
            }
            // Cyan halo first, then shadow, outline and body on top.
            if (nearest < half + 6.0f) {
                float g = 1.0f - (nearest - half) / 6.0f;
                img.add_light(x, y, glow, 0.35f * g * g);
            }
            img.blend(x, y, rgb8(10, 0, 30), shadow_cov / 16.0f * 0.8f);
            img.blend(x, y, outline, (line_cov + body_cov) / 16.0f);
            if (body_cov > 0) {
                Rgb c = ramp(body, frac / body_cov);
                img.blend(x, y, c, body_cov / 16.0f);
            }
        }
    }
    // A few sparkles on the metal.
    img.glow(text.left() + 10, text.top() + 2, 5, rgb8(255, 255, 255), 0.8f);
    img.glow(text.right() - 26, text.top() + 1, 4, rgb8(255, 255, 255), 0.7f);
}

}  // namespace

Image paint_title() {
    Image img(kPlayfieldW, kPlayfieldH);
    img.vertical_gradient({{0.00f, rgb8(6, 4, 26)},
                           {0.40f, rgb8(36, 14, 78)},
                           {0.66f, rgb8(130, 40, 110)},
                           {0.80f, rgb8(240, 110, 90)},
                           {0.90f, rgb8(255, 190, 110)}});
    starfield(img, 11, 150, 0, 80, 1.0f, rgb8(160, 200, 255));

    // A ringed planet low on the right, lit from the setting sun below. The
    // far half of the ring is drawn before the planet, the near half after.
    const float pcx = 126, pcy = 64, pr = 14;
    img.glow(pcx, pcy, pr + 12, rgb8(255, 120, 140), 0.22f);
    planet_ring(img, pcx, pcy, pr, false);
    for (int y = 0; y < kPlayfieldH; ++y) {
        for (int x = 0; x < kPlayfieldW; ++x) {
            float dx = (x + 0.5f - pcx) / pr, dy = (y + 0.5f - pcy) / pr;
            float d2 = dx * dx + dy * dy;
            if (d2 >= 1.0f) continue;
            float light = clamp01(0.2f + 0.9f * (dy * 0.8f - dx * 0.35f));
            float bands = 0.5f + 0.5f * std::sin(dy * 11.0f + fbm(x * 0.2f, y * 0.6f, 5, 3) * 3.0f);
            Rgb base = mix(rgb8(90, 50, 140), rgb8(160, 90, 170), bands);
            Rgb c = mix(scale(base, 0.35f), rgb8(255, 170, 140), light * 0.8f);
            img.blend(x, y, c, clamp01((1.0f - std::sqrt(d2)) * pr));
        }
    }
    planet_ring(img, pcx, pcy, pr, true);

    // Distant mountains, then nearer hills, both in dusk purples.
    silhouette(img, Skyline{86, 10, 0.035f, 21, 4, true}, rgb8(70, 30, 90), -0.5f, rgb8(255, 150, 120), 0.5f);
    silhouette(img, Skyline{98, 5, 0.05f, 22, 3, false}, rgb8(40, 16, 60), -0.6f, rgb8(255, 120, 110), 0.35f);

    // The climb shaft: two walls of the game's outlined rock blocks.
    const Rgb edge = rgb8(255, 170, 60), fill = rgb8(120, 56, 30);
    const Rgb edge2 = rgb8(200, 120, 255), fill2 = rgb8(70, 34, 110);
    const int left_blocks[][4] = {{0, 58, 18, 30}, {10, 80, 26, 16}, {0, 88, 14, 32}, {14, 96, 30, 24},
                                  {30, 70, 10, 26}, {0, 40, 8, 18}, {36, 104, 14, 16}};
    const int right_blocks[][4] = {{142, 50, 18, 40}, {124, 84, 22, 14}, {146, 90, 14, 30}, {112, 98, 34, 22},
                                   {132, 72, 12, 12}, {150, 30, 10, 20}, {104, 108, 12, 12}};
    // Alternate the two colour pairs from block to block, as a level would.
    bool warm = false;
    for (const auto& b : left_blocks) {
        rock_block(img, b[0], b[1], b[2], b[3], warm ? edge : edge2, warm ? fill : fill2);
        warm = !warm;
    }
    for (const auto& b : right_blocks) {
        rock_block(img, b[0], b[1], b[2], b[3], warm ? edge : edge2, warm ? fill : fill2);
        warm = !warm;
    }

    // Bites out of the rock where the thrust has eroded it.
    Rng bites(33);
    for (int k = 0; k < 60; ++k) {
        int x = 36 + bites.range_int(0, 14), y = 100 + bites.range_int(0, 19);
        img.set(x, y, mix(img.get(x, y), rgb8(255, 190, 110), 0.5f));
    }

    thrust_plume(img, 80, 80, 7);
    ship_outline(img, 80, 70, 1.25f, rgb8(255, 255, 90));
    img.set(80, 71, rgb8(255, 40, 40));

    title_lettering(img);
    return img;
}

Image paint_menu_back() {
    // Pale sea-glass water: a soft vertical gradient with faint caustic
    // ripples. Kept light (never darker than mid-grey) so black menu text
    // reads anywhere, and gently textured so the drop ripples show.
    Image img(kPlayfieldW, kPlayfieldH);
    img.vertical_gradient({{0.0f, rgb8(206, 236, 244)}, {0.5f, rgb8(178, 222, 232)}, {1.0f, rgb8(150, 204, 222)}});
    for (int y = 0; y < kPlayfieldH; ++y) {
        for (int x = 0; x < kPlayfieldW; ++x) {
            // Caustics: the thin bright lines where two warped noise fields cross 0.5.
            float wx = x + 6.0f * fbm(x * 0.03f, y * 0.03f, 41, 3);
            float wy = y + 6.0f * fbm(x * 0.03f + 7.0f, y * 0.03f, 42, 3);
            float n = fbm(wx * 0.07f, wy * 0.09f, 43, 3);
            float line = 1.0f - std::fabs(n - 0.5f) * 20.0f;
            img.add_light(x, y, rgb8(255, 255, 255), clamp01(line) * 0.12f);
            // Slow light patches.
            float patch = fbm(x * 0.015f, y * 0.02f, 44, 3);
            img.blend(x, y, rgb8(120, 190, 210), clamp01(patch - 0.45f) * 0.35f);
        }
    }
    return img;
}

}  // namespace assets
