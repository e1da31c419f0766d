/*
 * Turns text into line segments and answers distance queries against them, so a caller can shape
 * lettering by thresholding the distance. Glyphs are drawn 14 units high with y pointing down. The
 * StrokeText constructor scales, slants and places the strokes once; the queries then only read
 * the stored result.
 */
#include "lettering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace assets {

namespace {

// Polylines are the natural way to write these shapes down; each pair of
// consecutive points becomes one stroke.
void polyline(std::vector<Segment>& out, std::initializer_list<float> xy) {
    // Stepping by two floats makes each point the end of one stroke and the start of the next:
    // three points, six numbers, give two strokes.
    std::vector<float> p(xy);
    for (size_t i = 0; i + 3 < p.size(); i += 2) out.push_back({p[i], p[i + 1], p[i + 2], p[i + 3]});
}

}  // namespace

// Characters without a case, lower-case letters included, return no strokes and so draw nothing.
std::vector<Segment> glyph_strokes(char c) {
    std::vector<Segment> s;
    switch (c) {
        case 'A': polyline(s, {0, 14, 5, 0, 10, 14}); polyline(s, {2.2f, 8.5f, 7.8f, 8.5f}); break;
        case 'E': polyline(s, {9, 0, 0, 0, 0, 14, 9, 14}); polyline(s, {0, 7, 6.5f, 7}); break;
        case 'I': polyline(s, {0, 0, 0, 14}); break;
        case 'K': polyline(s, {0, 0, 0, 14}); polyline(s, {9, 0, 0, 8.5f}); polyline(s, {3.2f, 5.8f, 9, 14}); break;
        case 'L': polyline(s, {0, 0, 0, 14, 8, 14}); break;
        case 'R': polyline(s, {0, 14, 0, 0, 6.5f, 0, 9, 2.5f, 9, 4.5f, 6.5f, 7, 0, 7}); polyline(s, {5, 7, 9, 14}); break;
        case 'S': polyline(s, {9, 2, 7, 0, 2, 0, 0, 2, 0, 5, 2, 7, 7, 7, 9, 9, 9, 12, 7, 14, 2, 14, 0, 12}); break;
        case 'V': polyline(s, {0, 0, 5, 14, 10, 0}); break;
        default: break;
    }
    return s;
}

// The width is the largest x used, so 'I' measures 0 and is spaced by the gap alone. A space has
// no strokes and needs its fixed 6 units.
float glyph_width(char c) {
    float w = 0.0f;
    for (const Segment& s : glyph_strokes(c)) w = std::max({w, s.x0, s.x1});
    return c == ' ' ? 6.0f : w;
}

// The gap goes between letters, not after the last: "AI" with gap 3 and unit 2 is (10 + 3 + 0) * 2
// = 26.
float StrokeText::measure(const std::string& text, float unit, float gap) {
    float w = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) w += glyph_width(text[i]) + (i + 1 < text.size() ? gap : 0.0f);
    return w * unit;
}

StrokeText::StrokeText(const std::string& text, float x, float y, float unit, float gap, float slant)
    : left_(x), right_(x + measure(text, unit, gap)), top_(y), bottom_(y + 14.0f * unit) {
    float pen = 0.0f;
    for (char c : text) {
        for (const Segment& g : glyph_strokes(c)) {
            // Lean each point right by slant times its height above the base.
            auto px = [&](float gx, float gy) { return x + (pen + gx + slant * (14.0f - gy)) * unit; };
            segs_.push_back({px(g.x0, g.y0), y + g.y0 * unit, px(g.x1, g.y1), y + g.y1 * unit});
        }
        pen += glyph_width(c) + gap;
    }
    // measure() ignores the slant, so the right edge is extended by the lean of a point at the
    // very top; points on the base line do not move.
    right_ += slant * 14.0f * unit;
}

// Distance to the nearest stroke's centre line, unsigned. Squared distances are compared so that
// one square root is enough. Text without strokes gives a huge value, so each point counts as far
// away.
float StrokeText::distance(float px, float py) const {
    float best = std::numeric_limits<float>::max();
    for (const Segment& s : segs_) {
        float vx = s.x1 - s.x0, vy = s.y1 - s.y0;
        float wx = px - s.x0, wy = py - s.y0;
        float len2 = vx * vx + vy * vy;
        float t = len2 > 0.0f ? std::clamp((wx * vx + wy * vy) / len2, 0.0f, 1.0f) : 0.0f;
        float dx = wx - vx * t, dy = wy - vy * t;
        best = std::min(best, dx * dx + dy * dy);
    }
    return std::sqrt(best);
}

// Runs from 0 at the top of the letters to 1 at the base line, and goes outside that range above
// or below them. The unit must not be zero.
float StrokeText::height_fraction(float py) const { return (py - top_) / (bottom_ - top_); }

}  // namespace assets
