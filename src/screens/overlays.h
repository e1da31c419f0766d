// The pause menu and the texts drawn over the play screen: the replay
// banner and "GAME OVER".
#pragma once

// The pause menu's own one-shot latch; it keeps its value from one pause to
// the next.
extern int pauseLatch;

// One logic step of the pause menu, run instead of the game's logic step
// while paused.
void game_pause_update();

// The pause panel with its title, rows and the spinning star.  The
// arguments are not used.
void HostDrawGameMenu(int x, int y, int width, int height);
// The two lines shown while a replay is played back.
void HostDrawReplay();
// "GAME OVER" in the middle of the screen, over the last play screen.
void HostDrawGameOver();
