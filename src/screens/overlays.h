// Texts drawn over the play screen.
#pragma once

// "GAME OVER" in the middle of the screen, over the last play screen.
void HostDrawGameOver();
