/*
 * Has the start-up builders fill the global tables, then hashes each one by its entry count and
 * width and prints the sums in a fixed order.
 */
#include "sim_tables.h"

#include <SDL.h>
#include <cinttypes>

#include "core/fixed.h"

uint64_t TableChecksum(const void* entries, size_t count, int width) {
    const uint8_t* p = static_cast<const uint8_t*>(entries);
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i, p += width) {
        uint32_t value = 0;
        if (width == 1)
            value = p[0];
        else if (width == 2)
            value = *reinterpret_cast<const uint16_t*>(p);
        else
            value = *reinterpret_cast<const uint32_t*>(p);
        // Shifting takes the low byte first whatever the machine's byte order: 0x1234 at width 2
        // feeds 0x34, then 0x12.
        for (int b = 0; b < width; ++b) {
            hash ^= (value >> (8 * b)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

bool WriteTableChecksums(FILE* out) {
    // The screen is 16 bits per pixel, 5-6-5; a surface of that format stands
    // in for it, so no video driver is needed.
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!screen) {
        std::fprintf(stderr, "velkaris-sim: cannot make a 16-bit surface: %s\n", SDL_GetError());
        return false;
    }
    Build_Sin_Cos_Tables();
    Build_Particle_Palette(screen->format);
    Build_Refraction_Table();
    // The pixel format belongs to the surface, so this must come after the palette is built.
    SDL_FreeSurface(screen);

    // Count and width must match each array: too large a count reads past its end.
    const struct {
        const char* name;
        const void* entries;
        size_t count;
        int width;
    } tables[] = {
        {"cos_look", cos_look, 361, 4},
        {"sin_look", sin_look, 361, 4},
        {"cos_look2", cos_look2, 1024, 4},
        {"sin_look2", sin_look2, 1024, 4},
        {"refractionTable", refractionTable, 512, 1},
        {"RGBColour_range", RGBColour_range, 48, 2},
    };
    for (const auto& t : tables)
        std::fprintf(out, "%s %016" PRIx64 "\n", t.name, TableChecksum(t.entries, t.count, t.width));
    // Pushes out buffered lines, so a write that fails here returns false.
    return std::fflush(out) == 0;
}
