// GIF clips and PNG frames of the screen, decoded back with giflib and
// libpng and compared with the frames that went in.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <vector>

#include "clip_writer.h"
#include "support.h"

namespace {

using testing_support::ScratchDir;

using Frame = std::vector<uint16_t>;  // 320 × 240

// Repeats the top bits of each channel in its low bits, so that full scale stays full scale: a red
// of 31 gives 248 | 7 = 255, and 0 stays 0.
Rgb8 widen(uint16_t v) {
    unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return {(uint8_t)(r << 3 | r >> 2), (uint8_t)(g << 2 | g >> 4), (uint8_t)(b << 3 | b >> 2)};
}

// A few flat areas and a moving square: at most a handful of colours.
Frame simple_frame(int t) {
    Frame f(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint16_t v = y < 120 ? 0x001F : 0x07E0;
            // The square's left edge moves 10 pixels per step: at t = 3 it covers columns 30 to 49
            // of rows 50 to 69.
            if (x >= 10 * t && x < 10 * t + 20 && y >= 50 && y < 70) v = 0xFFFF;
            f[(size_t)y * 320 + x] = v;
        }
    return f;
}

// The frames a decoded GIF shows, one RGB canvas per image.
std::vector<std::vector<Rgb8>> play_gif(GifFileType* gif) {
    std::vector<std::vector<Rgb8>> shown;
    // The canvas is kept from image to image, so an image may cover only part of the screen or
    // leave pixels transparent.
    std::vector<Rgb8> canvas((size_t)gif->SWidth * gif->SHeight, Rgb8{0, 0, 0});
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // An image's own colour map takes precedence over the one shared by the whole file.
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < im.ImageDesc.Height; ++y)
            for (int x = 0; x < im.ImageDesc.Width; ++x) {
                int p = im.RasterBits[(size_t)y * im.ImageDesc.Width + x];
                // A transparent pixel keeps what the earlier images drew there.
                if (p == gcb.TransparentColor) continue;
                GifColorType c = map->Colors[p];
                canvas[(size_t)(y + im.ImageDesc.Top) * gif->SWidth + x + im.ImageDesc.Left] = {c.Red, c.Green, c.Blue};
            }
        shown.push_back(canvas);
    }
    return shown;
}

TEST(ClipWriter, GifHoldsEveryFrameAtItsScaleAndPace) {
    ScratchDir dir;
    // The second and third frames are identical, so a repeat must still come out as an image with
    // its own delay.
    std::vector<Frame> frames = {simple_frame(0), simple_frame(1), simple_frame(1), simple_frame(3)};
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        std::string path = dir.file("clip.gif"), error;
        GifClip clip;
        ASSERT_TRUE(clip.open(path, scale, &error)) << error;
        // 640 is the length of a row in bytes, 320 pixels of two bytes each. 2.5 is the frame's
        // time in hundredths of a second.
        for (const Frame& f : frames) ASSERT_TRUE(clip.add(f.data(), 640, 2.5, &error)) << error;
        ASSERT_TRUE(clip.close(&error)) << error;

        int code = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
        ASSERT_NE(gif, nullptr) << GifErrorString(code);
        // DGifOpenFileName reads only the header; the images and their extension blocks are
        // available after this call.
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        EXPECT_EQ(gif->SWidth, 320 * scale);
        EXPECT_EQ(gif->SHeight, 240 * scale);
        ASSERT_EQ(gif->ImageCount, 4);
        int total_cs = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock gcb;
            DGifSavedExtensionToGCB(gif, i, &gcb);
            // GIF delays are whole hundredths, so 2.5 has to become 2 or 3. The sum below catches
            // a writer that rounds each frame alike, which would give 8 or 12 instead of 10.
            EXPECT_TRUE(gcb.DelayTime == 2 || gcb.DelayTime == 3) << gcb.DelayTime;
            total_cs += gcb.DelayTime;
        }
        EXPECT_EQ(total_cs, 10);  // 4 frames of 25 ms
        // Few colours come out exactly, pixel by pixel.
        std::vector<std::vector<Rgb8>> shown = play_gif(gif);
        for (size_t i = 0; i < frames.size(); ++i)
            for (int y = 0; y < 240 * scale; ++y)
                for (int x = 0; x < 320 * scale; ++x) {
                    // Integer division maps each block of scale by scale output pixels back to its
                    // one source pixel.
                    Rgb8 want = widen(frames[i][(size_t)(y / scale) * 320 + x / scale]);
                    Rgb8 got = shown[i][(size_t)y * 320 * scale + x];
                    ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b)
                        << "frame " << i << " at " << x << "," << y;
                }
        DGifCloseFile(gif, &code);
    }
}

TEST(ClipWriter, ManyColoursShareTheLimitedPalette) {
    // Every 565 value once, and more: 255 colours at most, each value
    // mapped to a colour near it.
    std::vector<uint16_t> values;
    // Steps of 3 from 0 to 65535 give 21846 different values, far more than the palette can hold.
    for (uint32_t v = 0; v < 65536; v += 3) values.push_back((uint16_t)v);
    std::vector<uint8_t> index;
    std::vector<Rgb8> colours = ChooseColours(values, &index);
    EXPECT_EQ(colours.size(), 255u);
    int worst = 0;
    for (uint16_t v : values) {
        // The index table is looked up by the 565 value itself, not by its position in the list.
        Rgb8 want = widen(v), got = colours[index[v]];
        // Keeps the largest error found in any single channel, so one badly matched value is
        // enough to fail the limit below.
        worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
    }
    EXPECT_LE(worst, 48);
    // Few values: exact.
    colours = ChooseColours({0x1234, 0x1234, 0xFFFF, 0}, &index);
    // The repeated 0x1234 takes one palette entry, so four values give three colours.
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[index[0xFFFF]].g, 255);
}

TEST(ClipWriter, PngFrameDecodesToTheScaledScreen) {
    ScratchDir dir;
    Frame f = simple_frame(2);
    // A red corner pixel, unlike its blue neighbours, must come out as a 3 by 3 block at the top
    // left.
    f[0] = 0xF800;
    std::string error;
    ASSERT_TRUE(WritePngFrame(dir.file("f.png"), f.data(), 640, 3, &error)) << error;
    png_image image = {};
    // libpng refuses the image structure unless its version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("f.png").c_str())) << image.message;
    EXPECT_EQ(image.width, 960u);
    EXPECT_EQ(image.height, 720u);
    // Opening the file fills in the file's own format. RGB has to be chosen after that and before
    // PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the 960 * 3 bytes per row in the loop
    // below rely on.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) {
            Rgb8 want = widen(f[(size_t)(y / 3) * 320 + x / 3]);
            const uint8_t* got = &rgb[((size_t)y * 960 + x) * 3];
            ASSERT_TRUE(want.r == got[0] && want.g == got[1] && want.b == got[2]) << x << "," << y;
        }
}

}  // namespace
