// Controls: the keyboard and joystick 0 sampled into action flags once per
// logic step, the volume buttons, and the one-byte flight input of a frame
// of play, which is what a replay records.
#pragma once

#include <cstdint>

// Action flags of this logic step, each true while any of its keys or
// buttons is held.
extern int actionFire, actionUp, actionDown, actionLeft, actionRight;
extern int actionBack, actionFine, actionSpecial;

// The keyboard's own menu keys, held this logic step: Return, the keypad's
// Enter or Space confirm a menu row as fire does; Escape or Backspace go
// back (actionMenuErase: Backspace, which on the name keyboard takes back a
// letter instead).  They act only on the menus, the name keyboard and the
// pause menu: in play Return and Escape are the back action, Space the
// special weapon, Backspace fine turning, as the control map says.
extern int actionMenuConfirm, actionMenuBack, actionMenuErase;

// A menu's confirm: fire or a confirm key.
inline int MenuConfirmHeld() { return actionFire || actionMenuConfirm; }
// A menu's back: a back key, or the back action unless a confirm key (Return
// is both) raised it.
inline int MenuBackHeld() { return actionMenuBack || (actionBack && !actionMenuConfirm); }

// Flight input bits of one frame of play.
enum : uint8_t {
    INPUT_THRUST = 0x01,
    INPUT_TURN_LEFT = 0x10,   // heading decreases
    INPUT_TURN_RIGHT = 0x20,  // heading increases
    INPUT_TURN_FAST = 0x40,   // 32 heading units instead of 16
    INPUT_SPECIAL = 0x80,     // the special weapon fired
};

// This frame's flight input; the replay stream records and plays it back
// (Console_previnput, the recorder's current run, lives with the stream).
extern uint8_t Console_data;

// One-shot latches: a press acts once until released.
extern int inputLatch;      // menus and the game-over screen
extern int specialLatch;    // the special weapon
extern int musicSkipLatch;  // the music skip (both volume buttons)
// The back action in play: set when a game or playback starts and when the
// back action pauses, cleared in the first frame of play without it, so a
// key held from the screen before (Return on the start menu) neither pauses
// the game nor ends the playback until it is pressed anew.
extern int backLatch;

// Results that hold, a desktop's and a browser's convention: the game-over
// screen, the name keyboard of a new high score and the table shown after
// a game take no press for their first kResultHoldFrames frames (1.5 s),
// and after that only a press begun once every control was let go, so taps
// meant for the ship never skip them.  The handheld acts at once, as it
// always did.
constexpr int kResultHoldFrames = 60;
extern int resultHoldFrames;
// Starts the hold of a result screen just shown (with the desktop's
// conventions; otherwise nothing).
void HoldResult();
// Called first in a result screen's step: true while the hold lasts; it
// counts the hold down and keeps inputLatch set, so the step acts on
// nothing, and the screen's own latch rule then waits for a fresh press.
bool ResultHeld();

// Computes the action flags from the control map (ship/control_map.h).  The
// pause menu also takes left Alt as fire.
void SampleActions(bool pause_menu);

// The logic step's sampling: the action flags, the volume controls (on the
// console buttons 16 up and 17 down; both: next music track).  Runs in every
// state.
void HostSampleInput();
