// Appending little- and big-endian integers to a byte vector: the file
// writers build whole files in memory and the tests read them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

using Bytes = std::vector<uint8_t>;

inline void put_u8(Bytes& out, unsigned v) { out.push_back(static_cast<uint8_t>(v & 0xFFu)); }

inline void put_le16(Bytes& out, unsigned v) {
    put_u8(out, v);
    put_u8(out, v >> 8);
}

inline void put_le32(Bytes& out, uint32_t v) {
    put_le16(out, v & 0xFFFFu);
    put_le16(out, v >> 16);
}

inline void put_be16(Bytes& out, unsigned v) {
    put_u8(out, v >> 8);
    put_u8(out, v);
}

inline void put_text(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// A fixed-width text field padded with zero bytes (MOD names).
inline void put_padded(Bytes& out, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

inline uint32_t get_le16(const Bytes& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
inline uint32_t get_le32(const Bytes& b, size_t at) { return get_le16(b, at) | (get_le16(b, at + 2) << 16); }
inline uint32_t get_be16(const Bytes& b, size_t at) { return (b.at(at) << 8) | b.at(at + 1); }

}  // namespace assets
