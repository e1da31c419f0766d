// The heads-up display: a translucent bar along the bottom of the play screen
// with the level, lives, time, height, score and, in Arcade, the special
// charges.  It keeps no state and changes nothing but the screen.
#pragma once

#include "core/state.h"

constexpr int kHudMaxFields = 6;
constexpr int kHudTextSize = 50;

struct HudField {
    char text[kHudTextSize];
    int x;
};

// The fields for rec in drawing order, with their texts and x positions.
// Returns how many there are: 5, or 6 when specialMode is 2.
int HudFields(const GlobalStateRecord& rec, HudField out[kHudMaxFields]);

// Blends the bar and draws the fields in black at y = screenHeight - 14.
// Without a font only the bar is drawn.
void HostDrawStats();
