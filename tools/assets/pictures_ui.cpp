// Interface pictures: the HUD bar along the bottom of the play screen and the
// two picture keys of the name-entry keyboard. These are shown at full
// 320 x 240 resolution, so they are drawn as crisp pixel art.
#include <string>
#include <vector>

#include "pictures.h"

namespace assets {

namespace {

// Pixel art: '#' is the ink colour, '+' a second (shade) colour, anything
// else leaves the canvas alone.
void stamp(Image& img, int x, int y, const std::vector<std::string>& rows, Rgb ink, Rgb shade = Rgb{}) {
    for (size_t j = 0; j < rows.size(); ++j) {
        for (size_t i = 0; i < rows[j].size(); ++i) {
            char c = rows[j][i];
            if (c == '#') img.set(x + static_cast<int>(i), y + static_cast<int>(j), ink);
            if (c == '+') img.set(x + static_cast<int>(i), y + static_cast<int>(j), shade);
        }
    }
}

// One HUD panel: a light tab standing on the bottom edge of the bar, with
// rounded top corners and a darker rim, and an icon at its left end.
struct HudPanel {
    int left, right;                  // inclusive pixel columns
    std::vector<std::string> icon;    // 9 rows of pixel art
    Rgb icon_colour;
};

// The numbers are printed at y 226 on the screen (bar row 1); the digits'
// ink covers bar rows 5..14 and each digit is 6 pixels wide. Panels leave a
// 2-3 pixel margin around the printed fields:
//   level x 18 (3 digits), lives x 66, time x 100 (2 digits),
//   special charges x 136, lines x 198 (7 digits), score x 270 (8 digits).
std::vector<HudPanel> hud_panels() {
    return {
        {2, 38, {"#........", "####.....", "#######..", "#########", "#######..", "####.....", "#........", "#........", "#........"},
         rgb8(130, 0, 16)},  // level: a pennant
        {51, 75, {"....#....", "....#....", "...#.#...", "...#.#...", "..#.#.#..", "..#.#.#..", ".#..#..#.", ".#.#.#.#.", "##.....##"},
         rgb8(10, 30, 120)},  // lives: the ship
        {85, 114, {"..#####..", ".#..#..#.", "#...#...#", "#...#...#", "#...###.#", "#.......#", "#.......#", ".#.....#.", "..#####.."},
         rgb8(0, 0, 24)},  // time: a clock
        {121, 145, {".....##..", "....##...", "...##....", "..######.", ".....##..", "....##...", "...##....", "..##.....", ".##......"},
         rgb8(130, 50, 0)},  // special charges: a lightning bolt
        {183, 243, {"....#....", "...###...", "..#####..", ".#######.", "...###...", "...###...", ".........", "#########", "+++++++++"},
         rgb8(0, 80, 40)},  // lines climbed: an up arrow over the ground
        {255, 319, {"....#....", "...###...", "...###...", "#########", ".#######.", "..#####..", "..##.##..", ".##...##.", "##.....##"},
         rgb8(120, 80, 0)},  // score: a star
    };
}

}  // namespace

std::vector<uint8_t> render_bottom_bar() {
    // Paint with a separate mask; only masked pixels become solid.
    Image img(kBarW, kBarH);
    std::vector<bool> solid(static_cast<size_t>(kBarW) * kBarH, false);
    auto put = [&](int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= kBarW || y >= kBarH) return;
        img.set(x, y, c);
        solid[static_cast<size_t>(y) * kBarW + x] = true;
    };

    const Rgb rim = rgb8(60, 70, 110);
    const int top = 2;
    for (const HudPanel& p : hud_panels()) {
        for (int y = top; y < kBarH; ++y) {
            for (int x = p.left; x <= p.right; ++x) {
                // Cut the two top corner pixels for a rounded tab.
                bool corner = y == top && (x == p.left || x == p.right);
                if (corner) continue;
                bool edge = y == top || x == p.left || x == p.right;
                // A light fill that brightens slightly towards the top.
                Rgb fill = mix(rgb8(250, 250, 255), rgb8(220, 228, 240), static_cast<float>(y - top) / (kBarH - top));
                put(x, y, edge ? rim : fill);
            }
        }
        stamp(img, p.left + 3, 5, p.icon, p.icon_colour, scale(p.icon_colour, 0.6f));
    }

    // Turn into bytes: solid pixels keep their colour (never the key value),
    // all others get the exact see-through colour.
    std::vector<uint8_t> rgb = quantize_565(img, false);
    for (size_t i = 0; i < solid.size(); ++i) {
        uint8_t* p = &rgb[i * 3];
        if (!solid[i]) {
            p[0] = 0;
            p[1] = 0;
            p[2] = expand_level(kBarSeeThrough565, 5);  // 99
        } else if (to_565(p[0], p[1], p[2]) == kBarSeeThrough565) {
            p[1] = expand_level(1, 6);  // nudge green so the pixel stays solid
        }
    }
    return rgb;
}

Image paint_key_back() {
    // The delete key: a key cap pointing left with a cross cut out of it.
    Image img(16, 16, rgb8(255, 255, 255));
    stamp(img, 0, 0,
          {"................",
           "................",
           "................",
           ".....##########.",
           "....###########.",
           "...####+####+##.",
           "..######+##+###.",
           ".########++####.",
           ".########++####.",
           "..######+##+###.",
           "...####+####+##.",
           "....###########.",
           ".....##########.",
           "................"},
          rgb8(40, 44, 90), rgb8(200, 210, 235));
    return img;
}

Image paint_key_ok() {
    // The OK key: a bold green tick.
    Image img(16, 16, rgb8(255, 255, 255));
    stamp(img, 0, 0,
          {"................",
           "................",
           "............##..",
           "...........###..",
           "..........###...",
           ".........###....",
           "........###.....",
           ".##....###......",
           ".###..###.......",
           "..#######.......",
           "...#####........",
           "....###.........",
           ".....#..........",
           "................"},
          rgb8(0, 120, 40));
    return img;
}

}  // namespace assets
