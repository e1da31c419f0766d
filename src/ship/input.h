// Controls: the keyboard and joystick 0 sampled into action flags once per
// logic step, the volume buttons, and the one-byte flight input of a frame
// of play, which is what a replay records.
#pragma once

#include <cstdint>

// Action flags of this logic step, each true while any of its keys or
// buttons is held.
extern int actionFire, actionUp, actionDown, actionLeft, actionRight;
extern int actionBack, actionFine, actionSpecial;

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

// Computes the action flags.  The pause menu also takes left Alt as fire.
void SampleActions(bool pause_menu);

// The logic step's sampling: the action flags, the volume buttons (16 up,
// 17 down, both: next music track).  Runs in every state.
void HostSampleInput();
