// The ship in flight: the logic step of a frame of play.  Timer, collision,
// turning and thrust from the frame's input, the special weapon, motion with
// gravity, walls, floor bounce and speed damping, the climb line that
// scrolls the landscape, and the thrust spray that erodes it.
#pragma once

// Frames until the level timer next drops a second.
extern int FramesLeft;

// One frame of play (the STATE_PLAYING branch of the logic step).
void HostPlayingStep();

// 1 when the terrain pixel under the ship's centre is rock.
int HostCheckPlayerCollision();

// Where the thrust leaves the ship, from the outline as last drawn, in
// 16.16 screen coordinates.
void HostExhaustPoint(int* x16, int* y16);
