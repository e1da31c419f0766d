// 16-bit PCM WAV files, the format SDL_mixer's Mix_LoadWAV reads.
#pragma once

#include <vector>

#include "bytes.h"

namespace assets {

constexpr size_t kWavHeaderSize = 44;

// Mono samples in -1..1, clamped and rounded to signed 16 bits.
Bytes encode_wav_mono16(const std::vector<float>& samples, int sample_rate);

}  // namespace assets
