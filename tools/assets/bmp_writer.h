// Uncompressed 24-bit Windows BMP files, the format SDL_LoadBMP reads.
#pragma once

#include "bytes.h"

namespace assets {

constexpr size_t kBmpHeaderSize = 14 + 40;  // file header + BITMAPINFOHEADER

// `rgb` holds width*height R,G,B triples, top row first.
Bytes encode_bmp24(int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace assets
