// PNG files without a compression library: the image data goes into
// "stored" (uncompressed) deflate blocks, which every PNG reader accepts.
// Only the desktop icon is written this way; it is small.
#pragma once

#include "bytes.h"

namespace assets {

// `rgba` holds width*height R,G,B,A quadruples, top row first.
Bytes encode_png_rgba(int width, int height, const std::vector<uint8_t>& rgba);

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

}  // namespace assets
