// Frags: chips of rock knocked out by eroding particles.  They fly on under
// the particles' acceleration and walls for a few frames and are drawn as
// small orange blocks of random size.
//
// The pass runs in the drawing step (so frags keep flying while the game is
// paused) and draws from Prange2: two draws per drawn frag per frame, which
// replays rely on, so it must run in every drawn frame even when there is no
// surface to draw on.
#pragma once

// Moves, ages and draws every frag onto BackBufferH; a frag whose counter
// reaches its life is removed without being drawn.
void Process_Frags();
