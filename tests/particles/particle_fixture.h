// A fixture for the particle tests: fresh pools, a seeded generator, a
// distinct palette, two test maps behind the terrain window, no gravity, and
// every global the particle code reads put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "core/random.h"
#include "core/state.h"
#include "particles/pool.h"
#include "playfield/terrain.h"
#include "support.h"

namespace particles_test {

constexpr int32_t kOne = 65536;

// The full state of Prange2's generator, to check the exact number and order
// of draws against a re-seeded reference sequence.
struct RngState {
    uint32_t mt[624];
    int32_t mti;

    static RngState Capture() {
        RngState s;
        std::memcpy(s.mt, ::mt, sizeof s.mt);
        s.mti = ::mti;
        return s;
    }
    bool operator==(const RngState& o) const {
        return mti == o.mti && std::memcmp(mt, o.mt, sizeof mt) == 0;
    }
};

// The generator state after seeding with `seed` and making the draws of
// `draws`.
inline RngState ReferenceAfter(uint32_t seed, const std::function<void()>& draws) {
    init_genrand(seed);
    draws();
    return RngState::Capture();
}

// The first seed at or after `from` whose first draws satisfy `want`.
inline uint32_t FindSeed(uint32_t from, const std::function<bool()>& want) {
    for (uint32_t seed = from;; ++seed) {
        init_genrand(seed);
        if (want()) return seed;
    }
}

class ParticleTest : public ::testing::Test {
protected:
    // First, so the globals go back after TearDown.
    testing_support::SavedGlobals saved_;

    static constexpr uint32_t kSeed = 1234;

    void SetUp() override;
    void TearDown() override;

    // Takes a particle and sets it up at playfield (x, y) whole pixels.
    Particle* Add(int kind, int x, int y, int32_t xv = 0, int32_t yv = 0, int ramp = 0, int life = 1000);
    // The map pixel the terrain window shows at playfield (x, y).
    uint16_t& MapAt(int x, int y);
    void FillMaps(uint16_t value);
    // Number of open (zero) pixels in both test maps.
    int OpenPixels() const;
    bool InUse(const Particle* p) const;
    // Takes particles until the pool holds `n`.
    void FillPool(int n);

    static uint16_t mapA[kMapPixels];
    static uint16_t mapB[kMapPixels];
};

}  // namespace particles_test
