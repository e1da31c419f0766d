// Screenshots and pictures of the run tree compared in the screen's format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A BMP converted to RGB565, pixel by pixel.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint16_t> pixels;
    uint16_t at(int x, int y) const { return pixels[(size_t)y * w + x]; }
};

Picture LoadPicture565(const std::string& path);

// Success when the 320 × 240 screenshot shows the 160 × 120 picture doubled.
::testing::AssertionResult ShowsDoubled(const Picture& screen, const Picture& picture);

}  // namespace testing_support
