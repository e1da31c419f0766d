// Deterministic randomness for the generators: a tiny PRNG and 2-D value
// noise. Everything is seeded by constants so that every build writes the
// same bytes.
#pragma once

#include <cstdint>

namespace assets {

// xorshift64* generator: fast, good enough for textures and sound noise, and
// fully specified here (unlike the standard distributions), so its output
// is the same with every compiler.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next();
    float uniform();                       // [0, 1)
    float range(float lo, float hi);       // [lo, hi)
    int range_int(int lo, int hi);         // lo..hi inclusive
    float bipolar() { return uniform() * 2.0f - 1.0f; }  // [-1, 1)

private:
    uint64_t state_;
};

// Hash of an integer lattice point to [0, 1).
float lattice(int x, int y, uint32_t seed);

// Smoothly interpolated value noise in [0, 1); one unit = one lattice cell.
float value_noise(float x, float y, uint32_t seed);

// Fractal sum of `octaves` value-noise layers, each twice as fine and half as
// strong; result in [0, 1).
float fbm(float x, float y, uint32_t seed, int octaves);

}  // namespace assets
