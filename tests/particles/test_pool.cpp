/*
 * Checks the two fixed pools, 2048 particles and 400 frags. A record is either on the free list or
 * on the in-use list; taking one moves it from the head of the first to the head of the second,
 * and removing it does the reverse. The tests fill, empty and reset the pools, and walk the lists
 * to see that links and counters still agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "particles/particle_fixture.h"
#include "particles/pool.h"

namespace particles_test {
namespace {

using PoolTest = ParticleTest;

// Walks the in-use list checking the links both ways and the counter.
std::vector<Particle*> UseList(Particle* head, int32_t count) {
    std::vector<Particle*> out;
    Particle* prev = nullptr;
    for (Particle* p = head; p; p = p->next) {
        EXPECT_EQ(p->prev, prev);
        out.push_back(p);
        prev = p;
        // Stops a list that loops back on itself. The walk ends at count + 2 records, and the size
        // check below then fails instead of the test hanging.
        if ((int)out.size() > count + 1) break;
    }
    EXPECT_EQ((int32_t)out.size(), count);
    return out;
}

// Follows next alone, so it says nothing about the back links of free records.
int FreeLength(Particle* head) {
    int n = 0;
    for (Particle* p = head; p; p = p->next) ++n;
    return n;
}

TEST_F(PoolTest, ParticlePoolHolds2048AndRefusesTheNext) {
    std::vector<Particle*> taken;
    for (int i = 0; i < kMaxParticles; ++i) {
        Particle* p = Take_Particle();
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(particleUseLink, p) << "newest first";
        taken.push_back(p);
    }
    EXPECT_EQ(nGrain, kMaxParticles);
    EXPECT_EQ(particleFreeLink, nullptr);

    Particle* head_before = particleUseLink;
    EXPECT_EQ(Take_Particle(), nullptr);
    EXPECT_EQ(nGrain, kMaxParticles);
    EXPECT_EQ(particleUseLink, head_before);

    // The pool is full, so this becomes the only free record: the next take must return it, and
    // the one after must fail.
    Remove_Particle(taken[1000]);
    EXPECT_EQ(nGrain, kMaxParticles - 1);
    Particle* again = Take_Particle();
    EXPECT_EQ(again, taken[1000]) << "the freed record is reused first";
    EXPECT_EQ(Take_Particle(), nullptr);
    UseList(particleUseLink, nGrain);
}

TEST_F(PoolTest, FragPoolHolds400AndStartFragSetsTheRecord) {
    // Each record gets its own position, so the last one is recognisable by x = 399 and y = 798.
    for (int i = 0; i < kMaxFrags; ++i) ASSERT_EQ(Start_Frag(1, 7, 8, i, 2 * i, 3, -4), 1) << i;
    EXPECT_EQ(nFrag, kMaxFrags);
    EXPECT_EQ(Start_Frag(1, 7, 8, 0, 0, 0, 0), 0);
    EXPECT_EQ(nFrag, kMaxFrags);

    Frag* f = fragUseLink;  // the last one started
    EXPECT_EQ(f->kind, 1);
    EXPECT_EQ(f->colour, 7);
    EXPECT_EQ(f->life, 8);
    EXPECT_EQ(f->x, kMaxFrags - 1) << "positions are not halved";
    EXPECT_EQ(f->y, 2 * (kMaxFrags - 1));
    EXPECT_EQ(f->xv, 3);
    EXPECT_EQ(f->yv, -4);
    EXPECT_EQ(f->counter, 1);
    // Colour 7 is a ramp number: 6 × 7 = 42 is its first entry and 47 its last.
    EXPECT_EQ(f->colourStart, 42);
    EXPECT_EQ(f->colourEnd, 47);

    // Takes out the second newest, a record with neighbours on both sides, then reuses it at the
    // head.
    Remove_Frag(f->next);
    EXPECT_EQ(Start_Frag(1, 7, 8, 0, 0, 0, 0), 1);
    UseList(fragUseLink, nFrag);
}

TEST_F(PoolTest, RemovalKeepsNeighboursLinked) {
    // The list runs d, c, b, a. Removing c, d, a and then b covers a middle record, the head, the
    // tail and the last one left, each of which changes different links.
    Particle* a = Take_Particle();
    Particle* b = Take_Particle();
    Particle* c = Take_Particle();
    Particle* d = Take_Particle();
    EXPECT_EQ(UseList(particleUseLink, 4), (std::vector<Particle*>{d, c, b, a}));

    Remove_Particle(c);  // middle
    EXPECT_EQ(UseList(particleUseLink, 3), (std::vector<Particle*>{d, b, a}));
    EXPECT_EQ(particleFreeLink, c);

    Remove_Particle(d);  // head
    EXPECT_EQ(particleUseLink, b);
    EXPECT_EQ(UseList(particleUseLink, 2), (std::vector<Particle*>{b, a}));

    Remove_Particle(a);  // tail
    EXPECT_EQ(UseList(particleUseLink, 1), (std::vector<Particle*>{b}));
    Remove_Particle(b);
    EXPECT_EQ(particleUseLink, nullptr);
    EXPECT_EQ(nGrain, 0);
    EXPECT_EQ(FreeLength(particleFreeLink), kMaxParticles);
}

TEST_F(PoolTest, ResetEmptiesBothPoolsInArrayOrder) {
    for (int i = 0; i < 10; ++i) Take_Particle();
    Start_Frag(1, 7, 8, 5, 5, 1, 1);
    // A leftover value in a record that is in use shows that the reset clears the fields and does
    // not only relink them.
    particles[3].x = 99;
    Init_Reset_Particles();
    Init_Reset_Frags();
    EXPECT_EQ(nGrain, 0);
    EXPECT_EQ(nFrag, 0);
    EXPECT_EQ(particleUseLink, nullptr);
    EXPECT_EQ(fragUseLink, nullptr);
    EXPECT_EQ(particleFreeLink, &particles[0]);
    EXPECT_EQ(particles[0].next, &particles[1]);
    EXPECT_EQ(particles[kMaxParticles - 1].next, nullptr);
    EXPECT_EQ(particles[3].x, 0);
    EXPECT_EQ(particles[3].kind, 1);
    EXPECT_EQ(FreeLength(particleFreeLink), kMaxParticles);
    EXPECT_EQ(FreeLength(fragFreeLink), kMaxFrags);
    // After a reset the first taken record is the first of the array.
    EXPECT_EQ(Take_Particle(), &particles[0]);
}

}  // namespace
}  // namespace particles_test
