// Particle emitters: single particles (the thrust spray), a cone along the
// ship's heading, a ring, a scattered explosion, and the two menu effects.
//
// Emitters take screen positions (320 × 240) and store playfield positions
// (160 × 120); velocities are playfield pixels per frame in 16.16.  All random
// draws use Prange2, in a fixed number and order, so replays reproduce every
// emitted particle.  Each emitter stops at the first start the full pool
// refuses.
#pragma once

// Starts one particle at screen position (x, y) in 16.16, halved toward zero
// into the playfield.  ramp 0..7 names the colour ramp (others use ramp 0).
// Returns 1 when started, 0 when the pool is full.
int Start_Particle(int kind, int ramp, int life, int x, int y, int xv, int yv);

// count particles in a 24-degree cone centred on the ship's heading, all with
// one speed of 3 or 4, from whole screen pixel (x, y).
void Start_Particle_Burst_Up(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count);

// count particles in random directions, all with one speed of 2 to 6.
void Start_Particle_Ring(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count);

// count particles with their own direction, speed (2 to 6) and start point
// within 4 pixels of (x, y).
void Start_Particle_Explosion(int kind, int ramp, int life, int x, int y, int xv0, int yv0, int count);

// A cone of 100 spawners from the highlighted menu row's marker.  Returns 0.
int HostMenuDrawWave();
// A ring of 60 spawners around the highlighted menu row's marker.
void HostMenuDrawRing();
