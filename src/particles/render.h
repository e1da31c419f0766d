// The last step of every drawn frame's playfield: plot the particles into the
// 160 × 120 composition surface, then copy it onto the screen with every
// pixel doubled.  This copy is the only way the playfield reaches the screen.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;

void Draw_Particles();
void HostDrawParticles(int count);
// Doubles rect.w × rect.h source pixels onto 2w × 2h destination pixels,
// always from the first pixel of both surfaces.
void BlitDoubled(SDL_Surface* dst, SDL_Surface* src, const SDL_Rect& rect);
// The doubling on plain packed pixel arrays.
void DoublePixels(uint16_t* dst, const uint16_t* src, int w, int h);
