// The particle pass: once per logic frame, in every state, each particle
// moves, bounces off the playfield edges, interacts with the terrain or the
// water as the game state says, ages, and is listed for drawing.
//
// While playing, a particle that lands in rock either erodes that map pixel
// (knocking out a frag) or bounces off it.  After a crash and on the
// game-over screen the fading particles also drop ripples into the water; in
// the menus they only make ripples.
#pragma once

// Runs the pass over the in-use list, newest first, and lists the survivors
// in hostparticles / hostparticles_colour, setting nHostParticles.
void Process_Particles();

// Set while frames are played that are never drawn (a replay verified): the
// pass then lists nothing (nHostParticles is 0); everything else it does is
// the same.
extern bool particlesUnseen;
