#include "playfield/foreground.h"

#include "playfield/terrain.h"

int16_t CurrentLine = 0;
int32_t HeightToggle = 0;
int32_t levelBonusGiven = 0;

uint16_t* HostGetBackgroundPixel(int x, int y) {
    int c = CurrentLine;
    if (c > 120 && y < c - 120) return &pNextLevel[(y + 360 - c) * kMapWidth + x];
    return &pCurrentLevel[(y + 120 - c) * kMapWidth + x];
}

// Placeholders until the scrolling lands.
void HostUpdateForeground() { HeightToggle = 0; }
void HostDrawForeground() {}
void DrawForeground() { HostDrawForeground(); }
