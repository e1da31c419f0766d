#include "screens/overlays.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include "core/screen.h"
#include "gfx/text.h"

int pauseLatch = 0;

void game_pause_update() {}

void HostDrawGameMenu(int, int, int, int) {}

void HostDrawReplay() {}

void HostDrawGameOver() {
    if (!font || !screenBufferH) return;
    // Overlay text is black: pixel value 0 in the screen's colours.
    fontColor = 0;
    Uint8 r, g, b;
    SDL_GetRGB(fontColor, screenBufferH->format, &r, &g, &b);
    const char* text = "GAME OVER";
    int w = 0, h = 0;
    TTF_SizeText(font, text, &w, &h);
    drawText(screenBufferH, text, (int16_t)(screenWidth / 2 - w / 2), (int16_t)(screenHeight / 2 - h / 2), r, g, b);
}
