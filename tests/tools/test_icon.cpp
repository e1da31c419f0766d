// The desktop icons: real PNG files (decoded here with libpng) of the size
// their folder names, with see-through rounded corners.
#include <gtest/gtest.h>

#include <png.h>
#include <string>
#include <vector>

#include "catalogue.h"

namespace {

// Pairs make_icons() with kIconSizes by index, so the order of the two has to match as well as the
// contents. The count is asserted first because the loop indexes the four-entry size array.
TEST(Icons, EverySizeDecodesAsAnRgbaPngOfThatSize) {
    std::vector<assets::AssetFile> icons = assets::make_icons();
    ASSERT_EQ(icons.size(), 4u);
    for (size_t i = 0; i < icons.size(); ++i) {
        const int size = assets::kIconSizes[i];
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(icons[i].path);
        EXPECT_EQ(icons[i].path, "hicolor/" + dim + "/apps/velkaris.png");

        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, icons[i].data.data(), icons[i].data.size()))
            << image.message;
        EXPECT_EQ((int)image.width, size);
        EXPECT_EQ((int)image.height, size);
        // Set after the header is read and before the buffer is sized: PNG_IMAGE_SIZE works from
        // this format, here four bytes per pixel.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
        auto alpha = [&](int x, int y) { return pixels[((size_t)y * size + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(size - 1, size - 1), 0);
        EXPECT_EQ(alpha(size / 2, size / 2), 255);
        // The middle of the top edge lies between the rounded corners, so even the outermost row
        // must be opaque there.
        EXPECT_EQ(alpha(size / 2, 0), 255);
    }
}

}  // namespace
