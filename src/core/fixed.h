// 16.16 fixed point, the angle tables, the water refraction table and the
// particle palette.  All tables are built once at start-up and read-only
// afterwards, so per-frame code needs no trigonometry.
#pragma once

#include <cstdint>

struct SDL_PixelFormat;

// f × 65536 formed in single precision, truncated toward zero.
int32_t FloatToFixed(float f);

// A 16.16 value as a float: (float)v × (1/65536), single precision.
float FixedToFloat(int32_t v);

// f truncated toward zero like (int32_t)f, but a value beyond the 32-bit
// range gives the nearest end of it and NaN gives 0, where the plain
// conversion is undefined.
int32_t FloatToInt32(float f);

// 32-bit addition and negation that wrap around as the machine's registers
// do.  Particle and ship motion use them: a replay's header can carry any
// gravity word, and the sums it makes must stay defined (and the same on
// every build) even when they leave the range.
inline int32_t Wrap_Add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
inline int32_t Wrap_Neg(int32_t a) {
    return (int32_t)(0u - (uint32_t)a);
}

// Cheap approximation of the length of (dx, dy), within about 12 % above;
// lengths past the 32-bit range give INT32_MAX.
int32_t Fixed_Fast_Distance_2D(int32_t dx, int32_t dy);

// Degrees 0..360 (the particle emitters) and 1024ths of a turn (the ship and
// polygons: 0 right, 256 down, 512 left, 768 up), cos and sin in 16.16.
extern int32_t cos_look[361];
extern int32_t sin_look[361];
extern int32_t cos_look2[1024];
extern int32_t sin_look2[1024];

// Sideways shift of the water effect for a height difference d in -256..255,
// stored at d + 256.
extern uint8_t refractionTable[512];

// Eight six-colour ramps of particle colours as screen pixel values; ramp r
// covers entries 6r .. 6r + 5.
extern uint16_t RGBColour_range[48];

void Build_Sin_Cos_Tables();
void Build_Refraction_Table();
// Maps the palette against the screen's pixel format.
void Build_Particle_Palette(const SDL_PixelFormat* format);

// The refraction entry for a slope d, with d clamped into the table's range.
inline uint8_t RefractionAt(int d) {
    if (d < -256) d = -256;
    if (d > 255) d = 255;
    return refractionTable[d + 256];
}

// Clamps a colour ramp number into 0..7 so that it never indexes outside the
// palette.
inline int ClampRamp(int ramp) {
    return (ramp < 0 || ramp > 7) ? 0 : ramp;
}
