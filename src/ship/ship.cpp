#include "ship/ship.h"

BOB ship;

int Create_BOB(BOB* bob, int x, int y, int width, int height, int numFrames, int attr) {
    if (!bob) return 0;
    *bob = BOB{};
    bob->state = 1;
    bob->x = x * 65536;
    bob->y = y * 65536;
    bob->width = width;
    bob->height = height;
    bob->numFrames = numFrames;
    bob->attr = attr;
    return 1;
}

void HostInitShip() {
    Create_BOB(&ship, 240, 200, 22, 18, 32, 18);
    ship.width = 16;
    ship.height = 16;
    ship.heading = 0;
    ship.velX = ship.velY = 0;
    ship.posX = ship.x;
    ship.posY = ship.y;
}

void HostPlaceShipAtStart() {
    ship.heading = 768;
    ship.posX = ship.x = 80 * 65536;
    ship.posY = ship.y = 200 * 65536;
    ship.velX = ship.velY = 0;
}
