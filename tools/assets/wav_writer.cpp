/*
 * Builds a whole mono 16-bit PCM WAV file in memory: the header's sizes are worked out from the
 * sample count first, then the samples follow in little-endian order.
 */
#include "wav_writer.h"

#include <cmath>

namespace assets {

Bytes encode_wav_mono16(const std::vector<float>& samples, int sample_rate) {
    const uint32_t channels = 1, bits = 16;
    const uint32_t block_align = channels * bits / 8;
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size()) * block_align;

    Bytes out;
    out.reserve(kWavHeaderSize + data_bytes);
    put_text(out, "RIFF");
    put_le32(out, 36 + data_bytes);  // everything after this field
    put_text(out, "WAVE");
    put_text(out, "fmt ");
    put_le32(out, 16);  // PCM format chunk size
    put_le16(out, 1);   // PCM
    put_le16(out, channels);
    put_le32(out, static_cast<uint32_t>(sample_rate));
    put_le32(out, static_cast<uint32_t>(sample_rate) * block_align);  // byte rate
    put_le16(out, block_align);
    put_le16(out, bits);
    put_text(out, "data");
    put_le32(out, data_bytes);
    for (float s : samples) {
        float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
        // After the clamp both ends fit int16_t: 1.0 gives 32767 and -1.0 gives -32767.
        long v = std::lround(c * 32767.0f);
        // Going through uint16_t keeps a negative sample to its 16 bits: -1 becomes 0xFFFF.
        put_le16(out, static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(v))));
    }
    return out;
}

}  // namespace assets
