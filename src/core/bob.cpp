/*
 * Defines the ship record and the call that zeroes and fills such a record.
 */
#include "core/bob.h"

BOB ship;

int Create_BOB(BOB* bob, int x, int y, int width, int height, int numFrames, int attr) {
    if (!bob) return 0;
    *bob = BOB{};
    bob->state = 1;
    // 10 pixels become 655360; posX and posY stay 0.
    bob->x = x * 65536;
    bob->y = y * 65536;
    bob->width = width;
    bob->height = height;
    bob->numFrames = numFrames;
    bob->attr = attr;
    return 1;
}
