// Shared helpers for the tests: a 16-bit screen surface without a window,
// a snapshot of the game's shared globals, scratch directories and
// velkaris-sim runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/state.h"
#include "playfield/levelscript.h"
#include "ship/control_map.h"
#include "ship/ship.h"

struct SDL_Surface;
struct _TTF_Font;

namespace testing_support {

// Makes screenBufferH a 320 × 240 RGB565 software surface (no window needed)
// and frees it again on destruction.
class ScratchScreen {
public:
    ScratchScreen();
    ~ScratchScreen();
    SDL_Surface* surface;
};

// Copies the game's shared globals that tests change and puts them all back
// on destruction, so no test leaks its set-up into the next one. Declare it
// as a fixture's first member: it is then destroyed last, after the
// fixture's own TearDown and its other members (a ScratchScreen, say).
// Pointers are put back as they were; what they point at is not copied.
class SavedGlobals {
public:
    SavedGlobals();
    ~SavedGlobals();
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;

private:
    GlobalStateRecord globalState_;
    int gameState_;
    int16_t currentLine_;
    int32_t heightToggle_;
    int32_t levelBonusGiven_;
    uint16_t* currentLevelMap_;
    uint16_t* nextLevelMap_;
    int32_t currentLevel_;
    uint16_t terrainEdgeColour_;
    uint16_t terrainFillColour_;
    SDL_Surface* foreBuffer_;
    SDL_Surface* backBuffer_;
    SDL_Surface* screenBuffer_;
    SDL_Surface* bottomSurface_;
    _TTF_Font* font_;
    int32_t backgroundNumber_;
    LevelScript levelScript_;
    uint32_t mt_[624];
    int32_t mti_;
    uint32_t randstate_[3];
    uint16_t palette_[48];
    int currentMenuSelection_;
    int currentGameMenu_;
    BOB ship_;
    ControlBinding controlMap_[kControlActionCount];
    bool padDirections_;
    bool desktopConventions_;
    int resultHoldFrames_;
    int newEntryTable_, newEntryRow_;
};

// Starts SDL's video system (the dummy driver under CTest) for as long as it
// lives, unless it was running already: SDL names the keys only then.
class VideoSystem {
public:
    VideoSystem();
    ~VideoSystem();
    VideoSystem(const VideoSystem&) = delete;
    VideoSystem& operator=(const VideoSystem&) = delete;

private:
    bool started_ = false;
};

// A fresh empty directory under the system's temporary directory, removed
// with its contents on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
private:
    std::string path_;
};

// A scratch copy of the staged run tree, so runs never touch the real one.
class RunTree : public ScratchDir {
public:
    RunTree();
    // Fills the five places of a high score table (its file prefix, such as
    // "cle" for Classic Easy) with entries scoring `score`, so that a game
    // scoring less ends on the game-over screen, not in the table.
    void FillHighScores(const std::string& prefix, uint32_t score) const;
};

// Runs velkaris-sim with the given arguments (after "run --dir DIR") and
// returns its exit status; its standard output and error go to `log`.
int RunSim(const std::string& dir, const std::string& args, std::string* log = nullptr);

// Reads a state file of "name value" lines.
std::map<std::string, std::string> ReadState(const std::string& path);

}  // namespace testing_support
