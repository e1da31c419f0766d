/*
 * Formats a state record's numbers into positioned texts and paints them over a blended bar along
 * the bottom. HudFields touches neither screen nor font; HostDrawStats passes it GlobalState and
 * draws the fields it returns.
 */
#include "screens/hud.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <cstring>

#include "core/screen.h"
#include "gfx/text.h"

// The format must take exactly one int; snprintf cuts longer text to fit and still terminates it.
static void set_field(HudField* f, int x, const char* format, int value) {
    std::memset(f->text, 0, sizeof f->text);
    std::snprintf(f->text, sizeof f->text, format, value);
    f->x = x;
}

// Widths are minimums: level 7 gives "007", level 1234 all four digits.
int HudFields(const GlobalStateRecord& rec, HudField out[kHudMaxFields]) {
    int n = 0;
    set_field(&out[n++], 18, "%03d", rec.level);
    set_field(&out[n++], 66, "%d", rec.lives);
    set_field(&out[n++], 100, "%02d", rec.timeLeft);
    set_field(&out[n++], 198, "%07d", rec.linesClimbed);
    // The score is unsigned but shown through a signed format, as it always
    // has been: a score past 2^31 shows as negative.
    set_field(&out[n++], 270, "%08d", (int)rec.score);
    // Last in order, though x 136 lies between time and height.
    if (rec.specialMode == 2) set_field(&out[n++], 136, "%d", rec.specialCharges);
    return n;
}

void HostDrawStats() {
    if (!screenBufferH) return;
    fontColor = 0;
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(fontColor, screenBufferH->format, &r, &g, &b);

    SDL_Rect bar = {0, 0, (Uint16)screenWidth, 15};
    alpha_block_draw(bottomSurface, 0, (int16_t)(screenHeight - 15), screenBufferH, screenWidth,
                     screenHeight, 12, bar, screenWidth, 15, 128);

    if (!font) return;
    HudField fields[kHudMaxFields];
    int n = HudFields(GlobalState, fields);
    for (int i = 0; i < n; ++i)
        drawText(screenBufferH, fields[i].text, (int16_t)fields[i].x, (int16_t)(screenHeight - 14), r, g, b);
}
