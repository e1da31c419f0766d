// Command line and control script of velkaris-sim, the headless runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SimShot {
    long frame;
    std::string path;
};

struct SimOptions {
    std::string command;       // "run", "verify", "render", "submit", "token" or "daily"
    std::string replay;        // verify, render: the (first) replay file
    std::vector<std::string> replays;  // verify, submit: every replay file, in order
    long maxFrames = -1;       // verify: frames of play allowed a replay; -1: the default
    bool full = false;         // verify: draw every picture as the game does
    bool timing = false;       // verify: the playback's speed on standard error
    std::string trace;         // frame trace file, or empty
    std::string dir;
    long frames = -1;          // -1: until the game quits by itself
    uint32_t clock = 1000;     // the virtual clock at start-up
    std::string keys;          // control script, or empty
    std::vector<SimShot> shots;
    std::vector<SimShot> maps;  // level maps after frame F's logic step
    std::string state;         // state file, or empty
    std::string start;         // game to start before frame 1, or empty
    // run --start daily, daily: the day (core/daily.h) given by --date;
    // -1: today's, read from the UTC clock when the command runs.
    int64_t day = -1;
    bool untilGameOver = false;  // end the run with the frame that ends the first game
    bool desktop = false;      // the desktop's conventions and control map
    // The window's input focus lost before frame unfocusFrom and given back
    // before frame unfocusTo (-1: never), as SDL's active events.
    long unfocusFrom = -1;
    long unfocusTo = -1;
    std::string memory;        // resident memory and playback count file, or empty
    std::string log;           // state change log, or empty
    // render: an animated GIF, or a folder of numbered PNG frames; the
    // pictures' scale, the first and last frame (-1: the end) and every
    // how many frames one is kept.
    std::string gif;
    std::string pngDir;
    long scale = 1;
    long from = 1;
    long to = -1;
    long every = 1;
    // submit: the score server's address, how long to wait for its verdicts
    // and the time limit of each exchange with it, in seconds.
    std::string server;
    long wait = 60;
    long timeout = 10;
    // token: the token to take (--import), or empty to show the one kept.
    std::string importToken;
};

// Parses "run --dir DIR ...", "verify FILE... --dir DIR ..." or
// "render FILE --dir DIR ...", "submit [FILE...] --server URL ..." or
// "token [--import TOKEN] [--dir DIR]" or "daily [--date YYYY-MM-DD]".  On
// failure returns false with a message.
bool ParseSimArgs(int argc, char** argv, SimOptions* out, std::string* error);

// One line of a control script: from frame `frame` on, exactly `names` are
// held (key names as SDL spells them, underscores for spaces, or joyN).
struct KeyStep {
    long frame;
    std::vector<std::string> names;
};

// Reads a control script; blank lines and text after # are ignored.  Steps
// come back ordered by frame.
bool ParseKeyScript(const std::string& text, std::vector<KeyStep>* out, std::string* error);

extern const char* const kSimUsage;
