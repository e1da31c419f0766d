// The state change log of velkaris-sim run: one line after each frame in
// which the screen, the play mode, the pause menu, the quit flag or one of
// the player's settings changed, and one after the last frame.  Session
// checks read it to tell live games from playbacks, where each game ended and
// what the options menu left in the settings.
#pragma once

#include <cstdio>
#include <string>

class StateLog {
public:
    explicit StateLog(FILE* out) : out_(out) {}
    // After frame `frame` has run; `traced` is the frame tracer's count of
    // frames played in the current game.
    void AfterFrame(long frame, long traced);
    // After the last frame, whether or not anything changed.
    void Final(long frame, long traced);

private:
    std::string Key() const;
    void Write(long frame, long traced);

    FILE* out_;
    std::string last_;
};
