#include "bmp_writer.h"

#include <stdexcept>

namespace assets {

Bytes encode_bmp24(int width, int height, const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::invalid_argument("encode_bmp24: pixel data does not match the size");

    // Rows are padded to a multiple of four bytes.
    const uint32_t row_bytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t image_bytes = row_bytes * static_cast<uint32_t>(height);

    Bytes out;
    out.reserve(kBmpHeaderSize + image_bytes);
    put_text(out, "BM");
    put_le32(out, static_cast<uint32_t>(kBmpHeaderSize) + image_bytes);  // file size
    put_le32(out, 0);                                                     // reserved
    put_le32(out, static_cast<uint32_t>(kBmpHeaderSize));                 // pixel data offset

    put_le32(out, 40);  // BITMAPINFOHEADER size
    put_le32(out, static_cast<uint32_t>(width));
    put_le32(out, static_cast<uint32_t>(height));  // positive: rows stored bottom-up
    put_le16(out, 1);                              // planes
    put_le16(out, 24);                             // bits per pixel
    put_le32(out, 0);                              // BI_RGB, no compression
    put_le32(out, image_bytes);
    put_le32(out, 2835);  // 72 dpi, informational only
    put_le32(out, 2835);
    put_le32(out, 0);  // palette size
    put_le32(out, 0);  // important colours

    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            put_u8(out, row[x * 3 + 2]);  // stored as B, G, R
            put_u8(out, row[x * 3 + 1]);
            put_u8(out, row[x * 3 + 0]);
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < row_bytes; ++pad) put_u8(out, 0);
    }
    return out;
}

}  // namespace assets
