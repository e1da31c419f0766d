// Frags: chips of rock knocked out by eroding particles.  They fly on under
// the particles' acceleration and walls for a few frames and are drawn as
// small orange blocks of random size.
//
// The pass runs in the drawing step and draws from Prange2: two draws per
// drawn frag per frame, which replays rely on, so it must run in every drawn
// frame of play even when there is no surface to draw on.  The one
// exception is a frame spent in the pause menu: a replay has no such frame,
// so there the frags are only drawn where they stand.
#pragma once

// Moves, ages and draws every frag onto BackBufferH; a frag whose counter
// reaches its life is removed without being drawn.
void Process_Frags();
// The same motion, ageing and random draws without drawing anything, for
// runs that make no pictures.
void Move_Frags();
// Draws every frag where it stands, 3 × 3, without moving or ageing it and
// without drawing from the generator (while the pause menu is open).
void Draw_Frags();
