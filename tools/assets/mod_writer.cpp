/*
 * Serialises a Module into the bytes of a MOD file and computes how long one pass through its
 * order list takes. Encoding validates first, then appends title, sample headers, order list, tag,
 * pattern cells and sample data in that fixed order, since the layout depends on position. The
 * timing function walks the same cells without that validation and writes nothing.
 */
#include "mod_writer.h"

#include <stdexcept>

namespace assets {

const std::array<uint16_t, 36> kModPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

uint16_t mod_period(int index) {
    // The arpeggio writer's highest default note, a B root plus tone 12 in octave 2, gives 12 + 11
    // + 12 = 35, the last entry; one semitone more throws.
    if (index < 0 || index >= static_cast<int>(kModPeriods.size()))
        throw std::out_of_range("mod_period: note outside C-1..B-3");
    return kModPeriods[static_cast<size_t>(index)];
}

namespace {

void check(const Module& m) {
    if (m.samples.size() > kModSampleSlots) throw std::invalid_argument("MOD: more than 31 samples");
    if (m.order.empty() || m.order.size() > 128) throw std::invalid_argument("MOD: order list must hold 1..128 entries");
    if (m.patterns.empty() || m.patterns.size() > 64) throw std::invalid_argument("MOD: 1..64 patterns allowed");
    for (uint8_t p : m.order)
        if (p >= m.patterns.size()) throw std::invalid_argument("MOD: order names a missing pattern");
    for (const ModSample& s : m.samples) {
        // Lengths are stored as 16-bit word counts, so 65535 * 2 = 131070 bytes is the ceiling,
        // and an even size loses nothing when halved.
        if (s.data.size() % 2 != 0 || s.data.size() > 131070) throw std::invalid_argument("MOD: bad sample length");
        // With a zero loop length the start is ignored, as the encoder then writes its own
        // one-word loop.
        if (s.loop_length > 0 && (s.loop_start % 2 != 0 || s.loop_length % 2 != 0 ||
                                  s.loop_start + s.loop_length > s.data.size()))
            throw std::invalid_argument("MOD: sample loop outside the sample");
        if (s.volume < 0 || s.volume > 64) throw std::invalid_argument("MOD: sample volume outside 0..64");
    }
}

}  // namespace

Bytes encode_mod(const Module& m) {
    check(m);
    Bytes out;
    put_padded(out, m.title, 20);
    for (int i = 0; i < kModSampleSlots; ++i) {
        if (i < static_cast<int>(m.samples.size())) {
            const ModSample& s = m.samples[static_cast<size_t>(i)];
            put_padded(out, s.name, 22);
            put_be16(out, static_cast<unsigned>(s.data.size() / 2));  // lengths are in 16-bit words
            put_u8(out, 0);                                           // finetune
            put_u8(out, static_cast<unsigned>(s.volume));
            if (s.loop_length > 0) {
                put_be16(out, static_cast<unsigned>(s.loop_start / 2));
                put_be16(out, static_cast<unsigned>(s.loop_length / 2));
            } else {
                put_be16(out, 0);
                put_be16(out, 1);  // a one-word loop is ProTracker's "no loop"
            }
        } else {
            // Empty slots still take their full 30 bytes, which keeps the order list and the tag
            // at fixed offsets.
            put_padded(out, "", 22);
            put_be16(out, 0);
            put_u8(out, 0);
            put_u8(out, 0);
            put_be16(out, 0);
            put_be16(out, 1);
        }
    }
    put_u8(out, static_cast<unsigned>(m.order.size()));
    put_u8(out, 127);  // restart byte, unused by ProTracker
    // Padding to 128 entries puts the tag at offset 20 + 930 + 2 + 128 = 1080.
    for (size_t i = 0; i < 128; ++i) put_u8(out, i < m.order.size() ? m.order[i] : 0);
    put_text(out, "M.K.");

    for (const ModPattern& p : m.patterns) {
        for (int row = 0; row < kModRows; ++row) {
            for (int ch = 0; ch < kModChannels; ++ch) {
                // Sample 17 (0x11) with period 428 (0x1AC), effect 0xC and parameter 0 becomes 11
                // AC 1C 00.
                const ModCell& c = p.cells[row][ch];
                // Sample number split across two nibbles, 12-bit period.
                put_u8(out, (c.sample & 0xF0u) | ((c.period >> 8) & 0x0Fu));
                put_u8(out, c.period & 0xFFu);
                put_u8(out, ((c.sample & 0x0Fu) << 4) | (c.effect & 0x0Fu));
                put_u8(out, c.param);
            }
        }
    }
    // Sample data follows in slot order with no separators, so the header lengths alone mark where
    // each one ends.
    for (const ModSample& s : m.samples)
        for (int8_t v : s.data) put_u8(out, static_cast<uint8_t>(v));
    return out;
}

double module_seconds(const Module& m) {
    // Both values carry over from pattern to pattern until a command changes them.
    int speed = 6, bpm = 125;  // ProTracker defaults
    double seconds = 0.0;
    int start_row = 0;
    for (uint8_t pat : m.order) {
        const ModPattern& p = m.patterns.at(pat);
        // A break's target row applies only to the next order entry, so it is consumed here and
        // reset.
        int row = start_row;
        start_row = 0;
        for (; row < kModRows; ++row) {
            bool brk = false;
            for (int ch = 0; ch < kModChannels; ++ch) {
                const ModCell& c = p.cells[row][ch];
                // Parameters 1 to 31 set the speed and 32 upwards the tempo. Scanning all channels
                // before adding the time lets a change count for its own row.
                if (c.effect == 0xF && c.param > 0) {
                    if (c.param < 32) speed = c.param;
                    else bpm = c.param;
                }
                if (c.effect == 0xD) {
                    brk = true;
                    start_row = (c.param >> 4) * 10 + (c.param & 0x0F);  // row number in decimal digits
                    if (start_row >= kModRows) start_row = 0;
                }
            }
            // One tick lasts 2.5 / bpm seconds; a row lasts `speed` ticks.
            seconds += speed * 2.5 / bpm;
            // The row holding the break is played in full, so its time is added before leaving the
            // pattern.
            if (brk) break;
        }
    }
    return seconds;
}

}  // namespace assets
