// A fixture for the menu tests: the menus' own globals put back afterwards,
// a scratch working directory (no replays, no HiScore/), fresh particle
// pools and no controls held.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/fixed.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/levelscript.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "screens/menus.h"
#include "screens/name_entry.h"
#include "ship/input.h"
#include "ship/ship.h"
#include "support.h"

namespace menus_test {

// The globals of the menus that SavedGlobals does not keep.
class SavedMenuGlobals {
public:
    // Scalars are saved in the initializer list, while the two arrays need memcpy because arrays
    // cannot be assigned. A menu global added to the tests has to appear here, in the destructor
    // and among the members, or its value leaks into the next test.
    SavedMenuGlobals()
        : attractTimer_(attractTimer), inputLatch_(inputLatch), playbackSlot_(PlaybackSlot),
          highScoreScreenNum_(HighScoreScreenNum), quit_(quit), paused_(paused),
          nameLength_(nameLength), currentLetter_(CurrentLetter), numBackLevels_(NumBackLevels) {
        std::memcpy(replayFilename_, replay_filename, sizeof replayFilename_);
        std::memcpy(table_, HiScoreTable, sizeof table_);
    }
    // Runs after a fatal assertion too, since gtest destroys the fixture object whichever way the
    // test body ended.
    ~SavedMenuGlobals() {
        attractTimer = attractTimer_;
        inputLatch = inputLatch_;
        PlaybackSlot = playbackSlot_;
        HighScoreScreenNum = highScoreScreenNum_;
        quit = quit_;
        paused = paused_;
        nameLength = nameLength_;
        CurrentLetter = currentLetter_;
        NumBackLevels = numBackLevels_;
        std::memcpy(replay_filename, replayFilename_, sizeof replayFilename_);
        std::memcpy(HiScoreTable, table_, sizeof table_);
    }

private:
    int attractTimer_, inputLatch_, playbackSlot_, highScoreScreenNum_, quit_, paused_;
    int nameLength_, currentLetter_;
    int32_t numBackLevels_;
    // Sized from the global itself, so the copies in both directions cover the whole buffer even
    // if its length changes.
    char replayFilename_[sizeof replay_filename];
    HiScoreRow table_[kHiScoreRows];
};

// Runs the test inside a scratch directory and goes back afterwards.
class InScratchDir {
public:
    // With a null buffer getcwd allocates the result, hence the free. If it fails, "." makes the
    // later chdir back a no-op.
    InScratchDir() {
        char* cwd = getcwd(nullptr, 0);
        previous_ = cwd ? cwd : ".";
        std::free(cwd);
        if (chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.path();
    }
    // The body of a destructor runs before the members are destroyed, so the process has already
    // left the directory when dir_ goes away.
    ~InScratchDir() {
        if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_;
    }
    const testing_support::ScratchDir& dir() const { return dir_; }

private:
    testing_support::ScratchDir dir_;
    std::string previous_;
};

// hold() releases what is listed here and nothing else. An action left out would stay held from
// one step to the next.
inline int* const kAllActions[] = {&actionFire,    &actionUp,          &actionDown,     &actionLeft,
                                   &actionRight,   &actionBack,        &actionFine,     &actionSpecial,
                                   &actionMenuConfirm, &actionMenuBack, &actionMenuErase};

class MenuTest : public ::testing::Test {
protected:
    testing_support::SavedGlobals saved_;  // first, so the globals go back last
    SavedMenuGlobals savedMenus_;
    // Entered while the fixture is constructed, so file access in SetUp already happens in the
    // scratch directory.
    InScratchDir cwd_;
    testing_support::ScratchScreen screen_;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Init_Vector_Shapes();
        Init_Reset_Particles();
        Init_Reset_Frags();
        Settings_Defaults(&GlobalState);
        // Set after Settings_Defaults, so these values stand whatever the defaults are.
        GlobalState.playMode = 1;
        NumBackLevels = 0;
        // Fixed seeds for both generators, so that random particle positions and speeds repeat
        // from run to run.
        init_genrand(4321);
        rand_seed(1, 2, 3);
        HostInitShip();
        attractTimer = 1000;
        inputLatch = 0;
        PlaybackSlot = 0;
        HighScoreScreenNum = 0;
        quit = 0;
        paused = 0;
        hold({});
    }

    // Exactly these actions are held in the next step.
    static void hold(std::initializer_list<int*> held) {
        // Everything is released before the listed actions are set, so hold({}) lets go of all
        // controls and nothing carries over from an earlier call.
        for (int* a : kAllActions) *a = 0;
        for (int* a : held) *a = 1;
    }
    // Puts the game straight into a menu by setting the state and the current menu to the same
    // number. No menu step runs, and the row is not checked against the menu's length.
    static void enter(int state, int row) {
        GameState = state;
        CurrentGameMenu = state;
        CurrentMenuSelection = row;
    }
};

}  // namespace menus_test
