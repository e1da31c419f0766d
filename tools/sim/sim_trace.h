// Frame traces of velkaris-sim: one line per frame of play (a frame whose
// logic step ran the flight model), numbered from 1 at each game start, with
// the state, the input byte and a checksum of everything a replay must
// reproduce.  A recording's trace and its playback's trace are the same line
// for line; the first line that differs names the frame where they part.
#pragma once

#include <cstdint>
#include <cstdio>

// A checksum of the state a replay reproduces: the ship (position,
// velocity, heading and the outline its exhaust is taken from), score,
// lines, level, lives, timers, the scroll position, every particle and frag,
// the generator's whole state and the rock layout of the two terrain maps.
// Colours that a playback draws anew (the terrain's and the thrust's ramp)
// are left out: only the layout and the steps along a ramp count.
uint64_t ReplayStateChecksum();

class FrameTracer {
public:
    explicit FrameTracer(FILE* out) : out_(out) {}
    // Call before each frame, then After once it has run.
    void Before();
    void After();
    // Frames traced since the current game began (0 outside a game).
    long Played() const { return played_; }

private:
    FILE* out_;
    long played_ = 0;
    bool playing_ = false;
};
