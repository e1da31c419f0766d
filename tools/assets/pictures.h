// Painters for every picture of the game. Each returns a canvas; the
// catalogue encodes them as BMP files.
#pragma once

#include <string>
#include <vector>

#include "image.h"

namespace assets {

constexpr int kPlayfieldW = 160;
constexpr int kPlayfieldH = 120;

Image paint_title();       // Images/Title.bmp
Image paint_menu_back();   // Images/back0.bmp

// A level background and the file name the level scripts refer to it by.
struct LevelBackground {
    std::string file;  // relative to Images/
    Image (*paint)();
};
const std::vector<LevelBackground>& level_backgrounds();

Image paint_sky();
Image paint_nebula();
Image paint_sunset();
Image paint_cavern();
Image paint_hills();
Image paint_aurora();
Image paint_desert();
Image paint_reef();

// The HUD bar. Its see-through pixels come back as exactly (0, 0, 99), which
// the 16-bit screen format turns into the bar's colour key 12.
constexpr int kBarW = 320;
constexpr int kBarH = 15;
constexpr uint16_t kBarSeeThrough565 = 12;
std::vector<uint8_t> render_bottom_bar();  // RGB triples, 320 x 15

// The desktop icon, size × size R,G,B,A quadruples with see-through rounded
// corners.
std::vector<uint8_t> render_icon(int size);

// Keyboard key pictures, 16 x 16 on pure white (the key's colour key).
Image paint_key_back();
Image paint_key_ok();

}  // namespace assets
