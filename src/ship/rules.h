// Game modes, lives and the game-over screen.
#pragma once

// Frames before the game-over screen gives way by itself.
extern int gameOverTimer;

// Frames left of the key hint shown over a new player's first game (the
// desktop's and the browser's convention; a new player has no replay in
// any slot yet).  It counts frames of play, not paused ones.
constexpr int kKeyHintFrames = 200;
extern int keyHintFrames;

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

// A finished recorded game that will enter its table while the player has
// no name waits on the name keyboard (STATE_ENTER_NAME): 1 until
// HostFinishGame.  Its recording is finished only then, so the replay's
// header and the table entry carry the name given.
int HostGameAwaitingName();
// Finishes the game waiting for its name with the name as it stands: the
// replay takes its slot and the game enters its table, which is shown (the
// game-over screen, should that fail).  Does nothing when no game waits.
void HostFinishGame();

// Where a playback returns once it ends: the main menu, or, with the
// desktop's conventions, the high score table it was started from, on the
// same row.  table -1 (and every live game's start) means the main menu.
void HostSetPlaybackReturn(int table, int row);
// Ends the playback's screens: the menu it returns to is shown, with its
// row highlighted and a fresh press needed.  The caller has ended the
// playback itself.
void HostLeavePlayback();

// One frame of the game-over screen.
void HostGameOverStep();
