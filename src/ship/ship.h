// Placing the ship: its set-up at start-up and at the start of every life.
#pragma once

#include "core/bob.h"

// Start-up set-up of the ship record.
void HostInitShip();
// Puts the ship at the start of a life: (80, 200), nose up, at rest.
void HostPlaceShipAtStart();
