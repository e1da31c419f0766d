#include "core/fixed.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>

int32_t cos_look[361];
int32_t sin_look[361];
int32_t cos_look2[1024];
int32_t sin_look2[1024];
uint8_t refractionTable[512];
uint16_t RGBColour_range[48];

int32_t FloatToFixed(float f) {
    float scaled = f * 65536.0f;
    return (int32_t)scaled;
}

float FixedToFloat(int32_t v) {
    return (float)v * (1.0f / 65536.0f);
}

int32_t FloatToInt32(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
}

int32_t Fixed_Fast_Distance_2D(int32_t dx, int32_t dy) {
    // Worked in 64 bits: the absolute value of INT32_MIN and the sum of two
    // large components do not fit in 32.  Within the range the result is
    // what the 32-bit sum gives.
    int64_t x = dx < 0 ? -(int64_t)dx : dx;
    int64_t y = dy < 0 ? -(int64_t)dy : dy;
    int64_t m = x < y ? x : y;
    int64_t d = x + y - m / 2 - m / 4 + m / 8;
    return d > INT32_MAX ? INT32_MAX : (int32_t)d;
}

// One table entry: the angle formed in single precision, the cosine and sine
// in double precision, rounded to single precision before conversion.
static void fill_angle(float step, int index, int32_t* cos_out, int32_t* sin_out) {
    float a = (float)index * step;
    double c = std::cos((double)a);
    double s = std::sin((double)a);
    *cos_out = FloatToFixed((float)c);
    *sin_out = FloatToFixed((float)s);
}

void Build_Sin_Cos_Tables() {
    const float degree = 0.017453294f;    // pi / 180 in single precision
    const float turn_step = 0.0061359233f; // 2 pi / 1024 in single precision
    for (int i = 0; i <= 360; ++i) fill_angle(degree, i, &cos_look[i], &sin_look[i]);
    for (int j = 0; j < 1024; ++j) fill_angle(turn_step, j, &cos_look2[j], &sin_look2[j]);
}

void Build_Refraction_Table() {
    for (int d = -256; d <= 255; ++d) {
        // Slope of the water surface, a ray bent with a refraction ratio of
        // one half; the sideways shift of the ray is what the pixel moves:
        // x tan(asin(sin(atan x) / 2)), which is x^2 / sqrt(4 + 3 x^2).
        // The whole pixels below that are counted in integers, so that every
        // machine builds the same table: the C libraries' tangents and arc
        // sines differ in their last bit.  A shift of exactly one pixel
        // (x = +-2) counts as none, as it always has here.
        const int64_t x = d / 4;
        const int64_t x4 = x * x * x * x;
        const int64_t k = 4 + 3 * x * x;
        int n = 0;
        while ((int64_t)(n + 1) * (n + 1) * k < x4) ++n;
        refractionTable[d + 256] = (uint8_t)n;
    }
}

static const uint8_t kPalette[48][3] = {
    {255, 0, 0},     {204, 0, 0},     {153, 0, 0},     {128, 0, 0},     {102, 0, 0},     {51, 0, 0},
    {0, 0, 255},     {0, 0, 204},     {0, 0, 153},     {0, 0, 153},     {0, 0, 102},     {0, 0, 151},
    {0, 255, 0},     {0, 204, 0},     {0, 153, 0},     {0, 128, 0},     {0, 102, 0},     {0, 51, 0},
    {255, 255, 255}, {221, 221, 221}, {153, 153, 153}, {119, 119, 119}, {51, 51, 51},    {17, 17, 17},
    {255, 255, 153}, {255, 255, 102}, {255, 255, 51},  {255, 255, 0},   {255, 204, 51},  {204, 153, 51},
    {128, 0, 128},   {153, 0, 204},   {153, 51, 204},  {204, 0, 255},   {204, 51, 255},  {204, 102, 255},
    {255, 0, 204},   {255, 51, 204},  {255, 102, 204}, {255, 153, 204}, {255, 153, 255}, {255, 204, 255},
    {255, 51, 51},   {255, 102, 0},   {255, 153, 51},  {255, 153, 0},   {255, 204, 0},   {255, 204, 102},
};

void Build_Particle_Palette(const SDL_PixelFormat* format) {
    for (int i = 0; i < 48; ++i)
        RGBColour_range[i] = (uint16_t)SDL_MapRGB(const_cast<SDL_PixelFormat*>(format),
                                                  kPalette[i][0], kPalette[i][1], kPalette[i][2]);
}
