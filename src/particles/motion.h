// Motion and walls shared by particles and frags.
//
// Positions and velocities are 16.16 playfield values.  The sums wrap like
// the hardware's 32-bit adds (no undefined overflow); the walls then put any
// position back into 0 .. 159 × 0 .. 119.
#pragma once

#include <cstdint>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/state.h"
#include "particles/pool.h"

// The bounce: the component negated and scaled by 0.7 in double precision,
// truncated toward zero (1 becomes 0, 10 becomes -7).
inline int32_t Reflect_Velocity(int32_t v) {
    return (int32_t)(-(double)v * 0.7);
}

// The gravity and the walls, read once for a loop over many records: a store
// to a record's int32_t fields may alias these globals as far as the compiler
// knows, so it would otherwise read them again for every record.
struct MotionFrame {
    int32_t gravityX = GlobalState.particleGravityX;
    int32_t gravityY = GlobalState.particleGravityY;
    int32_t right = screen_width_16;
    int32_t bottom = screen_height_16;
};

// The bottom, right, left and top walls, in that order, each seeing the
// velocity as reflected so far.
inline void Bounce_Off_Walls(Particle* p, const MotionFrame& m) {
    if (p->y > m.bottom) {
        p->y = m.bottom;
        p->yv = Reflect_Velocity(p->yv);
    }
    if (p->x > m.right) {
        p->x = m.right;
        p->xv = Reflect_Velocity(p->xv);
    }
    if (p->x < 0) {
        p->x = 0;
        p->xv = Reflect_Velocity(p->xv);
    }
    if (p->y < 0) {
        p->y = 0;
        p->yv = Reflect_Velocity(p->yv);
    }
}

// One frame of motion: the position moves with the old velocity, then the
// acceleration is added; then the walls.  A record inside 0..right ×
// 0..bottom (both walls at or above 0) touches none, which one unsigned
// comparison per axis tells.
inline void Move_Particle(Particle* p, const MotionFrame& m) {
    p->x = Wrap_Add(p->x, p->xv);
    p->y = Wrap_Add(p->y, p->yv);
    p->xv = Wrap_Add(p->xv, m.gravityX);
    p->yv = Wrap_Add(p->yv, m.gravityY);
    if ((uint32_t)p->x > (uint32_t)m.right || (uint32_t)p->y > (uint32_t)m.bottom) Bounce_Off_Walls(p, m);
}

inline void Move_Particle(Particle* p) {
    Move_Particle(p, MotionFrame());
}
