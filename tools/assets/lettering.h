// The game's own stroke lettering: capital letters built from straight
// strokes on a 10 x 14 unit box, matching the vector look of the ship. Used
// for the title logo, where it is rendered as thick anti-aliased strokes.
#pragma once

#include <string>
#include <vector>

namespace assets {

struct Segment {
    float x0, y0, x1, y1;
};

// Strokes of one capital letter (A-Z subset used by the game) in glyph units,
// origin at the top-left, y down. Unknown characters give no strokes.
std::vector<Segment> glyph_strokes(char c);

// Width of a glyph's strokes in units (the advance is this plus the spacing).
float glyph_width(char c);

// A laid-out line of stroke text in pixel space.
class StrokeText {
public:
    // Lays `text` out with its top-left at (x, y), `unit` pixels per glyph
    // unit, `gap` units between letters, and an italic `slant` (x shift per
    // unit of height, leaning right).
    StrokeText(const std::string& text, float x, float y, float unit, float gap, float slant);

    // Pixel width the text would have with the given unit and gap.
    static float measure(const std::string& text, float unit, float gap);

    // Distance from the point to the nearest stroke centre line.
    float distance(float px, float py) const;

    // Vertical position within the letters, 0 at the cap line, 1 at the base.
    float height_fraction(float py) const;

    float left() const { return left_; }
    float right() const { return right_; }
    float top() const { return top_; }
    float bottom() const { return bottom_; }

private:
    std::vector<Segment> segs_;
    float left_, right_, top_, bottom_;
};

}  // namespace assets
