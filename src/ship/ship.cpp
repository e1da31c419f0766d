/*
 * Writes the shared ship record so that posX and posY, which motion advances, start equal to x and
 * y.
 */
#include "ship/ship.h"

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
