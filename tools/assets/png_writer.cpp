/*
 * Builds a complete PNG in memory from raw RGBA pixels. encode_png_rgba puts a filter byte before
 * each row, wraps the rows in a zlib stream that stores them uncompressed, and emits signature,
 * header, data and end chunks in the order the format requires. The helpers append to a caller's
 * buffer or return a new one, and nothing is kept between calls.
 */
#include "png_writer.h"

namespace assets {

namespace {

inline void put_be32(Bytes& out, uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v & 0xFFFFu);
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    // The checksum covers type and data but not the length, so start is taken after the length. It
    // is an index because appending may reallocate the buffer.
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: header, blocks of at most 65535 bytes,
// Adler-32 of the data.
Bytes zlib_stored(const Bytes& data) {
    Bytes out = {0x78, 0x01};
    size_t at = 0;
    // Testing at the end lets empty input still produce one final block. 70000 bytes give blocks
    // of 65535 and 4465, the second flagged as last.
    do {
        size_t n = std::min<size_t>(65535, data.size() - at);
        bool last = at + n == data.size();
        put_u8(out, last ? 1 : 0);
        put_le16(out, static_cast<unsigned>(n));
        put_le16(out, static_cast<unsigned>(~n & 0xFFFFu));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, (b << 16) | a);
    return out;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
    // Inverting on entry and exit lets an earlier result be passed back in as crc to continue over
    // the next piece of data.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes encode_png_rgba(int width, int height, const std::vector<uint8_t>& rgba) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, static_cast<uint32_t>(width));
    put_be32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);

    // Each row starts with filter type 0 (none).
    Bytes raw;
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<long>(y * row), rgba.begin() + static_cast<long>((y + 1) * row));
    }
    chunk(out, "IDAT", zlib_stored(raw));
    chunk(out, "IEND", {});
    return out;
}

}  // namespace assets
