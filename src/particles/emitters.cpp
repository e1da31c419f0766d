/*
 * Fills particle records taken from the shared pool. The burst, ring and explosion pick angles and
 * speeds with Prange2, scale whole screen pixels to 16.16 and hand each particle to
 * Start_Particle, which halves the position into the playfield. A 0 from it ends the loop, so a
 * full pool also cuts short that emitter's random draws.
 */
#include "particles/emitters.h"

#include "core/fixed.h"
#include "core/random.h"
#include "particles/pool.h"
#include "core/state.h"
#include "core/bob.h"

int Start_Particle(int kind, int ramp, int life, int x, int y, int xv, int yv) {
    Particle* p = Take_Particle();
    if (!p) return 0;
    // A ramp outside 0..7 would index past the palette.
    ramp = ClampRamp(ramp);
    p->x = x / 2;  // screen to playfield, truncated toward zero
    p->y = y / 2;
    p->xv = xv;
    p->yv = yv;
    p->kind = kind;
    p->life = life;
    p->counter = 0;
    p->colourStart = 6 * ramp;
    p->colourEnd = 6 * ramp + 5;
    // Ramp 2 covers colours 12 to 17: a flicker particle starts on a random one of them, at the
    // cost of one extra draw, and other kinds start on 12.
    p->colour = kind == PK_FLICKER ? Prange2(p->colourStart, p->colourEnd) : p->colourStart;
    return 1;
}

void Start_Particle_Burst_Up(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count) {
    const int speed = Prange2(3, 4);
    for (int n = 0; n < count; ++n) {
        const int m = Prange2(0, 24);
        // 0.351 turns the 1024-step heading into degrees (nearly 360 / 1024);
        // the cone spans 24 degrees centred on it.
        int angle = (int)((double)ship.heading * 0.351 - 12.0 + (double)m);
        // The remainder keeps its sign: heading 0 with m 0 gives -12, which the next line turns
        // into 348, a valid table index.
        angle %= 360;
        if (angle < 0) angle += 360;
        if (!Start_Particle(kind, ramp, life, x * 65536, y * 65536, xv0 + speed * cos_look[angle],
                            yv0 + speed * sin_look[angle]))
            return;
    }
}

void Start_Particle_Ring(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count) {
    const int speed = Prange2(2, 6);
    for (int n = 0; n < count; ++n) {
        // 360 itself can be drawn, so both tables need 361 entries.
        const int angle = Prange2(0, 360);
        if (!Start_Particle(kind, ramp, life, x * 65536, y * 65536, speed * cos_look[angle] + xv0,
                            speed * sin_look[angle] + yv0))
            return;
    }
}

void Start_Particle_Explosion(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count) {
    for (int n = 0; n < count; ++n) {
        // Four draws per particle, in this order.
        const int angle = Prange2(0, 360);
        const int speed = Prange2(2, 6);
        const int dx = Prange2(-4, 4);
        const int dy = Prange2(-4, 4);
        if (!Start_Particle(kind, ramp, life, (x + dx) * 65536, (y + dy) * 65536, speed * cos_look[angle] + xv0,
                            speed * sin_look[angle] + yv0))
            return;
    }
}

// Both menu effects start at the marker of the highlighted row, screen x 80.
static int menu_marker_y() {
    return 55 + 14 * CurrentMenuSelection;
}

int HostMenuDrawWave() {
    const int ramp = Prange2(0, 7);
    Start_Particle_Burst_Up(PK_SPAWNER, ramp, 30, 80, menu_marker_y(), 0, 0, 100);
    return 0;
}

void HostMenuDrawRing() {
    const int ramp = Prange2(0, 7);
    // The drift of 2, 2 is raw 16.16, or 2/65536 of a playfield pixel per frame, so the ring stays
    // practically centred.
    Start_Particle_Ring(PK_SPAWNER, ramp, 8, 80, menu_marker_y(), 2, 2, 60);
}
