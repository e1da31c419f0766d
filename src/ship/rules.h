// Game modes, lives and the game-over screen.
#pragma once

// Frames before the game-over screen gives way by itself.
extern int gameOverTimer;

void HostStartClassicGame();
void HostStartArcadeGame();
void HostStartAdrenalineGame();
// Starts a game of the current gameMode; other values start nothing.
void HostStartGame();

// Destroys the ship: one life less, an explosion, STATE_LIFE_LOST.
void HostLoseLife();
// Prepares the next life on the current level.
void HostInitLevel();

// Once the explosion of a lost life has died away: the next life, or the
// end of the game.  Runs at the end of every logic step.
void HostCheckLifeLost();

// One frame of the game-over screen.
void HostGameOverStep();
