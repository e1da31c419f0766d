#include <gtest/gtest.h>

#include "core/fixed.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "game/game.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/levelscript.h"
#include "ship/flight.h"
#include "ship/rules.h"
#include "ship/ship.h"
#include "support.h"

namespace {

// A game started from outside the menus, through the frame step, without a
// window: no pictures, no level scripts.
class GameStart : public ::testing::Test {
protected:
    testing_support::SavedGlobals saved;
    testing_support::ScratchScreen screen;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Settings_Defaults(&GlobalState);
        // Live and unrecorded: these games write no replay files (the replay
        // tests record in scratch directories).
        GlobalState.playMode = 0;
        NumBackLevels = 0;
        init_genrand(5);
        HostInitShip();
        Init_Vector_Shapes();
        Init_Reset_Particles();
        Init_Reset_Frags();
        Host_UseScriptedInput();
        GameState = STATE_START_MENU;
        paused = 0;
        // No outline left over from an earlier drawing.
        CopyShip = Polygon2D{};
        for (Vertex2D& v : CopyVList) v = Vertex2D{};
    }
    void TearDown() override {
        Host_ClearScriptedInput();
        game_pending_start = nullptr;
    }
};

TEST_F(GameStart, ThePendingStartRunsInsideAFrameAndTheOutlineIsDrawnBeforePlay) {
    game_pending_start = HostStartAdrenalineGame;
    game_update();
    EXPECT_EQ(game_pending_start, nullptr);
    EXPECT_EQ(GameState, STATE_PLAYING);
    EXPECT_EQ(GlobalState.gameMode, 3);
    // The start frame moves nothing: the ship stands at its start position.
    EXPECT_EQ(ship.heading, 768);
    EXPECT_EQ(ship.y, 200 * 65536);
    game_draw();

    // The first frame of play thrusts (Adrenaline) from the drawn exhaust:
    // two pixels below the centre of the ship's box at (80, 200), nose up.
    int x = 0, y = 0;
    HostExhaustPoint(&x, &y);
    EXPECT_EQ(x, 88 * 65536);
    EXPECT_EQ(y, 210 * 65536);
    int before = nGrain;
    game_update();
    EXPECT_EQ(nGrain, before + 10);
}

}  // namespace
