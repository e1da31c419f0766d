// Fixed pools of particles and frags.
//
// Records move between a free list and an in-use list; nothing is allocated
// while the game runs.  The in-use list is newest first, and its order is
// behaviour: the particle pass visits it in that order, which fixes the
// sequence of random draws that replays reproduce and the drawing order.
#pragma once

#include <cstdint>

enum { PK_FLICKER = 0, PK_FADE = 1, PK_SPAWNER = 2 };

constexpr int kMaxParticles = 2048;
constexpr int kMaxFrags = 400;

struct Particle {
    Particle* next;      // next record in the list holding this one
    Particle* prev;      // previous record in the in-use list
    int32_t kind;        // PK_FLICKER, PK_FADE or PK_SPAWNER
    int32_t x, y;        // 16.16 playfield position
    int32_t xv, yv;      // 16.16 playfield pixels per frame
    int32_t colour;      // index into RGBColour_range
    int32_t colourStart; // first index of the record's ramp
    int32_t colourEnd;   // last index of the record's ramp
    int32_t counter;     // frame counter
    int32_t life;        // lifetime, or frames per colour step
};

// Frags share the particle record's layout.
using Frag = Particle;

extern Particle particles[kMaxParticles];
extern Particle* particleFreeLink;
extern Particle* particleUseLink;
extern int32_t nGrain;

extern Frag frags[kMaxFrags];
extern Frag* fragFreeLink;
extern Frag* fragUseLink;
extern int32_t nFrag;

// Whole-pixel positions and screen colours of the particles to draw this
// frame, written by the particle pass in in-use order.
extern int32_t hostparticles[kMaxParticles][2];
extern uint16_t hostparticles_colour[kMaxParticles];
extern int32_t nHostParticles;  // entries listed by the last pass

int Init_Reset_Particles();
int Init_Reset_Frags();

// Takes a particle from the free list onto the head of the in-use list, or
// returns null when the pool is full.
Particle* Take_Particle();
// Returns p to the free list.
void Remove_Particle(Particle* p);

int Start_Frag(int kind, int colour, int life, int x, int y, int xv, int yv);
void Remove_Frag(Frag* f);
