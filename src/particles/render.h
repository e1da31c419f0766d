// The last step of every drawn frame's playfield: plot the particles into the
// 160 × 120 composition surface, then copy it onto the screen with every
// pixel doubled.  This copy is the only way the playfield reaches the screen.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;

// Plots the entries listed by the last particle pass, then doubles the
// playfield onto the screen.
void Draw_Particles();
// Plots hostparticles entries 0 .. count - 1 into BackBufferH (later entries
// over earlier ones), then doubles BackBufferH onto screenBufferH.
void HostDrawParticles(int count);
// Doubles rect.w × rect.h source pixels onto 2w × 2h destination pixels,
// always from the first pixel of both surfaces.  Both surfaces must be 16-bit
// and large enough; otherwise nothing is copied.
void BlitDoubled(SDL_Surface* dst, SDL_Surface* src, const SDL_Rect& rect);

// The cores on plain 16-bit pixel arrays; pitches are in pixels.
// Plots hostparticles entries 0 .. count - 1 (at most kMaxParticles).
void PlotParticles(uint16_t* pixels, int pitch, int count);
// Each source pixel j of a row lands at 2j and 2j + 1 of two destination
// rows.  w is at most kMaxDoubledWidth.
constexpr int kMaxDoubledWidth = 320;
void DoublePixels(uint16_t* dst, int dst_pitch, const uint16_t* src, int src_pitch, int w, int h);
