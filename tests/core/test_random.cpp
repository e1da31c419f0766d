#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "core/random.h"

namespace {

std::vector<int> draws(int (*gen)(int, int), int lo, int hi, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(gen(lo, hi));
    return out;
}

TEST(MersenneTwister, NeverSeededBehavesAsSeed5489) {
    mti = 625;
    EXPECT_EQ(genrand_int32(), 3499211612u);  // the published first output
    mti = 625;
    EXPECT_EQ(draws(Prange2, 0, 7, 10), (std::vector<int>{6, 1, 7, 6, 1, 7, 7, 1, 5, 2}));
}

TEST(MersenneTwister, MatchesThePublishedGenerator) {
    // The 10000th output for seed 5489 is the published check value, and the
    // whole stream for another seed matches the standard library's engine,
    // across several regenerations of the 624 words.
    init_genrand(5489u);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = genrand_int32();
    EXPECT_EQ(last, 4123659995u);
    std::mt19937 reference(20261215u);
    init_genrand(20261215u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(genrand_int32(), reference()) << "output " << i;
}

TEST(MersenneTwister, ReseedingReproducesTheSameDraws) {
    init_genrand(12345u);
    std::vector<int> first = draws(Prange2, -4, 4, 200);
    init_genrand(12345u);
    EXPECT_EQ(draws(Prange2, -4, 4, 200), first);
    std::set<int> seen(first.begin(), first.end());
    EXPECT_EQ(seen, (std::set<int>{-4, -3, -2, -1, 0, 1, 2, 3, 4}));
}

TEST(MersenneTwister, SingleValueRangeStillDraws) {
    init_genrand(1u);
    EXPECT_EQ(Prange2(7, 7), 7);
    // One output was consumed: the next raw output is the second of the seed.
    uint32_t second = genrand_int32();
    init_genrand(1u);
    genrand_int32();
    EXPECT_EQ(genrand_int32(), second);
}

TEST(MersenneTwister, EmptyRangeReturnsLowBoundWithoutDrawing) {
    init_genrand(9u);
    EXPECT_EQ(Prange2(3, 2), 3);
    uint32_t next = genrand_int32();
    init_genrand(9u);
    EXPECT_EQ(genrand_int32(), next);
}

TEST(Taus88, SeededSequenceMatchesWorkedValues) {
    rand_seed(100, 200, 300);
    EXPECT_EQ(draws(range2, 0, 9, 10), (std::vector<int>{3, 0, 0, 9, 7, 5, 7, 0, 1, 6}));
}

TEST(Taus88, SeedsBelowTheMinimumsKeepTheCurrentWords) {
    const uint32_t initial[3] = {0x1745D12Du, 0x249248EDu, 0x333332F9u};
    for (uint32_t seeds : {0u, 1u}) {
        SCOPED_TRACE(seeds);
        randstate[0] = initial[0];
        randstate[1] = initial[1];
        randstate[2] = initial[2];
        if (seeds == 0)
            rand_seed(0, 0, 0);
        else
            rand_seed(2, 8, 16);  // each one below its minimum
        // Same as stepping the initial words once.
        uint32_t after[3] = {randstate[0], randstate[1], randstate[2]};
        randstate[0] = initial[0];
        randstate[1] = initial[1];
        randstate[2] = initial[2];
        rand_seed(0xFFFFFFFFu, 0, 0);  // replace s1 only, to get a reference step of s2, s3
        EXPECT_EQ(after[1], randstate[1]);
        EXPECT_EQ(after[2], randstate[2]);
        uint32_t s1 = initial[0];
        s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
        EXPECT_EQ(after[0], s1);
    }
}

TEST(Taus88, MinimumSeedsReplaceTheWords) {
    rand_seed(3, 9, 17);
    uint32_t a = randstate[0], b = randstate[1], c = randstate[2];
    rand_seed(3, 9, 17);
    EXPECT_EQ(randstate[0], a);
    EXPECT_EQ(randstate[1], b);
    EXPECT_EQ(randstate[2], c);
}

}  // namespace
