// The water height field that ripples the background picture.
//
// Falling particles drop disturbances into CT; each logic frame the field is
// advanced inside a dirty rectangle, and once the ripples have died out the
// undisturbed picture is restored.
#pragma once

#include <cstdint>

constexpr int kWaterWidth = 160;
constexpr int kWaterHeight = 120;
constexpr int kWaterCells = kWaterWidth * kWaterHeight;

enum { WAVE_SETTLING = -1, WAVE_IDLE = 0, WAVE_ACTIVE = 1 };

// Left, top, right and bottom edges (right and bottom exclusive), not a size.
struct WaveRect {
    int16_t x, y, w, h;
};

extern int16_t WaveMap1[kWaterCells];
extern int16_t WaveMap2[kWaterCells];
extern int16_t* CT;  // newest state: drops go here, the next update reads it
extern int16_t* NW;  // previous state: overwritten by the update, drawn
extern WaveRect waveRect;
extern int32_t waveCheck;

// Set while frames that are never seen run (a replay verified, say): the
// water only bends the background's pixels, so drops and updates are then
// skipped.
extern bool waterUnseen;

// Puts a drop into CT at playfield (x, y) and widens the dirty rectangle.
void MakeWave(int x, int y, int16_t height);

// One update of the height field.  Returns 1 in the update in which the
// ripples have died out (the maps are cleared and the water settles); the
// caller then puts the undisturbed picture back.  0 otherwise.
int UpdateWaveMap();

// Still water over the whole playfield, both maps cleared.  With
// reset_roles the maps also go back to CT = WaveMap1, NW = WaveMap2.
void ResetWater(bool reset_roles);
