// The pause menu and the texts drawn over the play screen: the replay
// banner and "GAME OVER".
#pragma once

#include <cstdint>

// The pause menu's own one-shot latch; it keeps its value from one pause to
// the next.
extern int pauseLatch;

// One logic step of the pause menu, run instead of the game's logic step
// while paused: up and down move through "Resume", "Change Music", "Main
// Menu" and "Quit" with wrap-around; fire confirms the highlighted row.
void game_pause_update();

// The pause panel with its title, rows and the spinning star.  The
// arguments are not used.
void HostDrawGameMenu(int x, int y, int width, int height);
// The two lines shown while a replay is played back: "Replay - Select key
// to exit" at the top, the replay's mode and skill near the bottom.
void HostDrawReplay();
// How often the replay banner's lines were copied back over a playfield
// that had not changed under them, and how often they were drawn, since
// start-up (the benchmarks report it).
void ReplayBannerPatchCounts(uint64_t* reused, uint64_t* drawn);
// The bottom line: "Classic ", "Arcade " or "Adrenaline " for gameMode 1..3
// (nothing for another value), then "Easy" for skillLevel 0, else "HARD".
constexpr int kReplayBannerSize = 32;
void ReplayBannerLine(int gameMode, int skillLevel, char out[kReplayBannerSize]);
// The banner's top line, naming what ends a playback: on a desktop or in a
// browser the back action's keyboard key ("Replay - Escape key to exit"),
// on the console its Select button.  A long key name is cut to fit.
void ReplayExitLine(char out[kReplayBannerSize]);
// The key hint over a new player's first game (ship/rules.h), centred at
// the top while keyHintFrames lasts; counts it down in frames of play.
void HostDrawKeyHint();
// "GAME OVER" in the middle of the screen, over the last play screen.
void HostDrawGameOver();
