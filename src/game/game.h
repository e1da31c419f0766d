// Start-up, the fixed-rate frame loop with its state dispatch, and shutdown.
//
// Every frame shows the previously drawn picture, runs one logic step for the
// current GameState (or the pause menu's) and draws the next picture.  Every
// speed, timer and countdown of the game counts these 25 ms frames.
#pragma once

#include <cstdint>

#include "core/screen.h"
#include "core/state.h"

extern int cycleDurationTime;           // frame period in ms
extern int lastFrameTicks;              // tick at which the previous frame began
extern int TitleCounter;

// Whether the process starting the game owns the working folder: the game
// itself and velkaris-sim run, which hold the folder's lock, own it; a
// replay checked or rendered beside a running game only reads it.
enum class FolderRole { Owner, Reader };

// Everything main does before the frame loop.  Returns 0 when the game can
// run, non-zero (the exit status) when it cannot; a display that does not
// open is one line on standard error.  Only the folder's owner makes
// HiScore/ and puts the records back in order after a stop (a reader never
// writes or removes anything in the folder: another copy's save may be in
// progress there).
int game_startup(FolderRole role = FolderRole::Owner);

// Has SIGHUP, SIGINT and SIGTERM end the frame loop as the window's close
// does, so that game_shutdown runs: the settings are saved and an
// unfinished recording abandoned.  A second one, while the game is still
// shutting down, ends the process at once.  Called before game_startup (SDL then leaves these
// handlers in place).
void game_catch_stop_signals();
// The signal that stopped the frame loop, or 0.
int game_stop_signal();
// The window's input focus (desktop) or the page's (browser), with the
// desktop's conventions: when it is lost, or the window minimised, a live
// game pauses (the pause menu shows and keeps running) and everything else
// waits, running no frames: a playback, the attract mode's countdown, the
// menus.  Nothing resumes by itself when the focus comes back: a paused
// game stays in its pause menu.  The handheld never loses its focus.
void game_set_focus(bool focused);
// Whether frames run now: not while the focus is away, unless the pause
// menu is open.
bool game_frames_run();

// The frame loop; returns when quit is set.
void game_loop();
// One pass of the loop: poll, wait for the frame's tick, advance, pause check.
// Returns false when a quit event ended the loop before the frame ran.
bool game_loop_step();
// One frame: show, logic, draw.  Always 1.
int game_advance();
void game_update();
void game_draw();
// Non-zero while the frame being run had the pause menu's logic step in
// place of the game's.  Its drawing shows the frags where they stand: a
// replay has no such frame, so nothing the replay reproduces may move in it.
extern int pauseFrame;

// The drawing step without pixels: only the work whose results the game
// reads back (the frags' motion and random draws, the ship outline the
// exhaust is taken from), in the same states as game_draw.
void game_draw_unseen();
// One frame with game_draw_unseen in place of game_draw and no flip: for
// runs that need the game's state but no pictures.
void game_advance_unseen();
void game_set_pause(int pause);
// What closing the program does to the game in progress: a recording is
// dropped, a playback ended, so that what stays behind is the player's own.
// game_shutdown begins with it; a run that ends without the shutdown calls
// it itself.
void game_end_session();
void game_shutdown();

// A game start asked for from outside the menus (the headless runner sets
// it).  The next logic step runs it in place of the state's branch and
// clears it, so the game begins inside a frame, with that frame's drawing
// following, exactly as a start from the start-game menu does: the ship's
// outline, from which the first thrust spray leaves, is drawn before the
// first frame of play.
extern void (*game_pending_start)(void);

// Called, when set, after each frame's logic step and before its drawing;
// the headless runner uses it to look at the world between the two.
extern void (*game_after_logic)(void);
