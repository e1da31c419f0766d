/*
 * Defines the shared menu globals, starting at screen 9, row 0.
 */
#include "screens/menu_state.h"

int CurrentGameMenu = 9;
int CurrentMenuSelection = 0;
