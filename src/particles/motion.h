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

// One frame of motion: the position moves with the old velocity, then the
// acceleration is added; then the bottom, right, left and top walls, in that
// order, each seeing the velocity as reflected so far.
inline void Move_Particle(Particle* p) {
    p->x = Wrap_Add(p->x, p->xv);
    p->y = Wrap_Add(p->y, p->yv);
    p->xv = Wrap_Add(p->xv, GlobalState.particleGravityX);
    p->yv = Wrap_Add(p->yv, GlobalState.particleGravityY);
    if (p->y > screen_height_16) {
        p->y = screen_height_16;
        p->yv = Reflect_Velocity(p->yv);
    }
    if (p->x > screen_width_16) {
        p->x = screen_width_16;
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
