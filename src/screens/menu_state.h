// Which menu screen is shown and which of its rows is highlighted.
#pragma once

// The menu screen to draw; equals GameState while a menu is shown.
extern int CurrentGameMenu;
// The highlighted row of whichever menu is open (the pause menu included).
extern int CurrentMenuSelection;
