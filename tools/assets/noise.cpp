/*
 * Supplies repeatable randomness in two forms. Rng mutates its state on every draw, so adding or
 * reordering calls changes later values. The noise functions are stateless: fbm layers
 * value_noise, which blends four lattice hashes.
 */
#include "noise.h"

#include <cmath>

namespace assets {

uint64_t Rng::next() {
    // A zero state would stay zero forever; the constructor replaces a zero seed.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

float Rng::uniform() {
    // 24 random bits give every float in [0, 1) an exact representation.
    return static_cast<float>(next() >> 40) / 16777216.0f;
}

float Rng::range(float lo, float hi) { return lo + (hi - lo) * uniform(); }

int Rng::range_int(int lo, int hi) {
    // Needs hi >= lo, since hi = lo - 1 makes the span 0 and the modulo divides by zero.
    uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(next() % span);
}

float lattice(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) / 16777216.0f;
}

float value_noise(float x, float y, uint32_t seed) {
    // Floor, not truncation, keeps weights in [0, 1) for negatives: -0.25 gives cell -1, weight
    // 0.75.
    float fx = std::floor(x);
    float fy = std::floor(y);
    int ix = static_cast<int>(fx);
    int iy = static_cast<int>(fy);
    float tx = x - fx;
    float ty = y - fy;
    // Smoothstep weights hide the lattice grid.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    float a = lattice(ix, iy, seed);
    float b = lattice(ix + 1, iy, seed);
    float c = lattice(ix, iy + 1, seed);
    float d = lattice(ix + 1, iy + 1, seed);
    float top = a + (b - a) * tx;
    float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

float fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0.0f;
    float amp = 0.5f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * value_noise(x, y, seed + static_cast<uint32_t>(i) * 101u);
        norm += amp;
        amp *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; zero octaves would give 0/0.
    return sum / norm;
}

}  // namespace assets
