// The game's two random generators.
//
// Prange2 (Mersenne Twister MT19937) drives everything a replay must
// reproduce: terrain, particles, frags, sprays and explosion colours.  A
// replay stores its seed, and recorder and player re-seed with it.
// range2 (taus88) serves choices a replay need not reproduce: level script,
// colour set, music track, attract-mode slot.
//
// The number of outputs each call consumes is fixed (a rejection loop, not a
// remainder): replays rely on the exact sequence of draws.
#pragma once

#include <cstdint>

extern uint32_t mt[624];
extern int32_t mti;           // 625: never seeded; 624: regenerate next
extern uint32_t randstate[3]; // taus88 components s1, s2, s3

void init_genrand(uint32_t seed);
// Uniform integer in lo..hi, both included.  An empty range (hi < lo)
// returns lo without drawing.
int Prange2(int lo, int hi);
// The next raw 32-bit Mersenne Twister output.
uint32_t genrand_int32();

void rand_seed(uint32_t a, uint32_t b, uint32_t c);
// Uniform integer in lo..hi, both included.  An empty range returns lo
// without drawing.
int range2(int lo, int hi);
