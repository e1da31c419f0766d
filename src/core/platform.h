// The thin layer between the game and the machine: the millisecond clock,
// waiting, the keyboard state and the joystick buttons.
//
// The game reads time and controls only through here, so the headless runner
// can drive the real game with a virtual clock and scripted controls.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

// Joystick 0, opened at start-up; null when there is none, and then every
// button reads as released.
extern _SDL_Joystick* Joystick;

// Milliseconds since start-up (SDL_GetTicks), or the virtual clock.
uint32_t Host_GetTicks();
// Sleeps for ms milliseconds; does nothing under the virtual clock.
void Host_Delay(uint32_t ms);

// Switches to a virtual clock that reads t0 until advanced.
void Host_UseVirtualClock(uint32_t t0);
void Host_AdvanceVirtualClock(uint32_t ms);
bool Host_HasVirtualClock();

// The SDL subsystems start-up initialises: timer, audio, video and joystick.
// Under the virtual clock SDL's timer is never read, so it is left out: SDL
// 1.2's timer start-up can hang under qemu-user, where the headless runner
// checks the ARM builds.
uint32_t Host_SDLInitFlags();

// The keyboard state array indexed by SDL key symbol (non-zero while held).
// Keys that the desktop acts on (F11, Alt+Enter) read as released from the
// moment they form such a combination until they are let go: the game never
// sees them, in any state.
const uint8_t* Host_KeyState();
// True while the key is held but kept from the game as above.
bool Host_KeyHidden(int sdlkey);
// 1 while joystick 0's button n is held.
int Host_JoyButton(int n);
// Joystick 0's buttons 0..31 held, as bit n for button n: one question for
// all the buttons a frame's actions look at.
uint32_t Host_JoyButtons();

// Directions held on joystick 0's first hat or its first stick (past half
// way), as JOY_DIR_* bits; 0 without a joystick and under scripted controls.
enum { JOY_DIR_UP = 1, JOY_DIR_DOWN = 2, JOY_DIR_LEFT = 4, JOY_DIR_RIGHT = 8 };
int Host_JoyDirections();

// The desktop's and the browser's conventions, where they differ from the
// handheld's: results that wait for a fresh press, the name typed on a
// keyboard, a pause when the window loses focus and the like.  Set by the
// game on a desktop, by the browser page and by the headless runner's
// --desktop; the handheld, the tests and the verifier leave it clear.
// Nothing a replay records depends on it.
extern bool hostDesktopConventions;

// Scripted controls replace the keyboard and joystick: exactly the keys and
// buttons given here are held until the next call.
void Host_UseScriptedInput();
void Host_ClearScriptedInput();
void Host_SetScriptedKey(int sdlkey, bool held);
void Host_SetScriptedButton(int button, bool held);
