// The menu screens: main menu, start-game menu, options, credits, how to
// play and the high score tables.  One logic step per frame moves the
// highlighted row, changes settings, switches screens and starts games and
// playbacks; the drawing redraws the current screen from the same globals.
#pragma once

// Frames left before the main or start-game menu tries an attract-mode
// playback.
extern int attractTimer;

// A volume (0..128) as the percentage shown on a desktop and in the
// browser, rounded, and back: 10 % steps are 13 or 12 apart, 100 % is 128.
int VolumePercent(int volume);
int VolumeFromPercent(int percent);

// The logic branch of the menu states 9, 10, 11, 13, 14 and 16.  Returns 1
// when it started a replay playback (the frame's logic step ends there),
// else 0.
int HostMenuStep();

// Draws the text layer of the menu screen CurrentGameMenu.
void HostDrawMenu();
