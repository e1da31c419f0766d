// The ship record, a sprite record of which the game uses the position, the
// box size, the heading and the flight model's velocity and position.  The
// flight moves it, the ship drawing and the special weapon's burst read it.
#pragma once

#include <cstdint>

struct BOB {
    int32_t state;           // non-zero: active
    int32_t x, y;            // 16.16 top-left of the ship's box on the screen
    int32_t width, height;   // box size: 16 × 16
    int32_t heading;         // 0..1023: 0 right, 256 down, 512 left, 768 up
    int32_t velX, velY;      // 16.16 screen pixels per frame
    int32_t posX, posY;      // 16.16 flight model position, copied to x, y
    int32_t numFrames;
    int32_t currFrame;
    int32_t attr;
};

extern BOB ship;

// Marks the record active and stores x, y as 16.16 values, the size, frame
// count and attributes; clears the animation state.
int Create_BOB(BOB* bob, int x, int y, int width, int height, int numFrames, int attr);
