// Resident memory of a long headless run, for the attract-mode soak: the
// figure after the first playback ended and after the last frame, and how
// many playbacks ran, so that a slow leak shows as growth between the two.
#pragma once

#include <cstdio>

class PlaybackMemoryWatch {
public:
    // Called after every frame with the game's play mode (2 while a replay
    // is being played back).
    void AfterFrame(int playMode);
    // "playbacks N", "rssAfterFirstPlaybackKiB K" (-1 when no playback
    // ended) and "rssAfterLastFrameKiB K".
    void Write(FILE* out) const;

private:
    bool playing_ = false;
    long playbacks_ = 0;
    long firstKiB_ = -1;
};

// This process's resident set in KiB, or -1 when it cannot be read.
long ResidentKiB();
