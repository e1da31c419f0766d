// Four-channel ProTracker modules ("M.K." format): 31 sample slots, up to
// 128 order positions, patterns of 64 rows. SDL_mixer plays them through
// its module backend, which keeps our music files tiny.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace assets {

constexpr int kModChannels = 4;
constexpr int kModRows = 64;
constexpr int kModSampleSlots = 31;
constexpr size_t kModHeaderSize = 20 + 31 * 30 + 2 + 128 + 4;  // 1084
constexpr size_t kModPatternSize = kModRows * kModChannels * 4;  // 1024

// Amiga periods for finetune 0, C-1 .. B-3 (36 notes). Lower period means
// higher pitch; C-2 (428) plays a sample at about 8287 samples per second.
extern const std::array<uint16_t, 36> kModPeriods;
constexpr float kModPalClock = 3546895.0f;  // sample rate = clock / period

// Period of MOD note `index` (0 = C-1 .. 35 = B-3).
uint16_t mod_period(int index);

struct ModSample {
    std::string name;           // up to 22 characters
    std::vector<int8_t> data;   // signed 8-bit; padded to an even length
    int volume = 64;            // 0..64
    size_t loop_start = 0;      // bytes, even
    size_t loop_length = 0;     // bytes, even; 0 means the sample plays once
};

struct ModCell {
    uint16_t period = 0;  // 0: no new note
    uint8_t sample = 0;   // 1..31, 0: keep the channel's sample
    uint8_t effect = 0;   // 0x0..0xF
    uint8_t param = 0;
};

struct ModPattern {
    ModCell cells[kModRows][kModChannels];
};

struct Module {
    std::string title;  // up to 20 characters
    std::vector<ModSample> samples;  // at most 31; slot n+1 is samples[n]
    std::vector<ModPattern> patterns;
    std::vector<uint8_t> order;  // 1..128 pattern numbers
};

// The whole file. Throws std::invalid_argument for a module that does not
// fit the format (too many samples or orders, an order naming a missing
// pattern, odd sample lengths, a loop past the sample's end).
Bytes encode_mod(const Module& m);

// Playing time of one pass through the order list, following the speed and
// tempo commands (Fxx) and pattern breaks (Dxx) the way a player would.
double module_seconds(const Module& m);

}  // namespace assets
