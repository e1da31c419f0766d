#include "core/random.h"

uint32_t mt[624];
int32_t mti = 625;
uint32_t randstate[3] = {0x1745D12Du, 0x249248EDu, 0x333332F9u};

void init_genrand(uint32_t seed) {
    mt[0] = seed;
    for (uint32_t i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    mti = 624;
}

// Regenerates all 624 words in place, later words reading the already
// regenerated earlier ones.
static void regenerate() {
    if (mti == 625) init_genrand(5489u);
    for (int k = 0; k < 624; ++k) {
        uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
        mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    mti = 0;
}

uint32_t genrand_int32() {
    if (mti >= 624) regenerate();
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Both generators map an output into a range the same way: divide by
// floor(0xFFFFFFFF / n) and reject quotients of n or more, which keeps the
// result exactly uniform.
template <typename Next>
static int draw_range(int lo, int hi, Next next) {
    if (hi < lo) return lo;
    uint32_t n = (uint32_t)((int64_t)hi - (int64_t)lo + 1);
    uint32_t d = 0xFFFFFFFFu / n;
    uint32_t q;
    do {
        q = next() / d;
    } while (q >= n);
    return (int)((int64_t)lo + q);
}

int Prange2(int lo, int hi) {
    return draw_range(lo, hi, genrand_int32);
}

static uint32_t taus88_step() {
    uint32_t& s1 = randstate[0];
    uint32_t& s2 = randstate[1];
    uint32_t& s3 = randstate[2];
    s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
    s2 = ((s2 & 0xFFFFFFF8u) << 4) ^ (((s2 << 2) ^ s2) >> 25);
    s3 = ((s3 & 0xFFFFFFF0u) << 17) ^ (((s3 << 3) ^ s3) >> 11);
    return s1 ^ s2 ^ s3;
}

void rand_seed(uint32_t a, uint32_t b, uint32_t c) {
    // A component whose seed is below its minimum keeps its current value.
    if (a >= 3) randstate[0] = a;
    if (b >= 9) randstate[1] = b;
    if (c >= 17) randstate[2] = c;
    taus88_step();
}

int range2(int lo, int hi) {
    return draw_range(lo, hi, taus88_step);
}
