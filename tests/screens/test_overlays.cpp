#include "screens/overlays.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/fixed.h"
#include "core/platform.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/system_font.h"
#include "gfx/text.h"
#include "gfx/vector_ship.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "playfield/background.h"
#include "support.h"

using testing_support::SavedGlobals;
using testing_support::ScratchDir;
using testing_support::ScratchScreen;
using testing_support::SystemFont;

namespace {

// Works in another directory for its lifetime.
struct WorkingDirectory {
    std::string previous;
    explicit WorkingDirectory(const std::string& path) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) previous = buf;
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~WorkingDirectory() {
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0);
        }
    }
};

// A recorded game paused on its first row, with scripted controls, in a
// scratch working directory for the replay files.
struct PauseMenu : ::testing::Test {
    SavedGlobals saved;  // first, so the globals go back last
    int savedPaused = paused, savedQuit = quit, savedLatch = pauseLatch, savedInputLatch = inputLatch;
    int savedGameOverTimer = gameOverTimer;
    ScratchDir dir;
    WorkingDirectory inDir{dir.path()};

    void SetUp() override {
        Host_UseScriptedInput();
        Settings_Defaults(&GlobalState);
        GlobalState.playMode = 1;
        GameState = STATE_PLAYING;
        paused = 1;
        quit = 0;
        pauseLatch = 0;
        CurrentMenuSelection = 0;
    }
    void TearDown() override {
        Host_ClearScriptedInput();
        paused = savedPaused;
        quit = savedQuit;
        pauseLatch = savedLatch;
        inputLatch = savedInputLatch;
        gameOverTimer = savedGameOverTimer;
    }
    // One pause-menu frame with exactly these keys held.
    void step(std::initializer_list<int> keys) {
        Host_ClearScriptedInput();
        for (int k : keys) Host_SetScriptedKey(k, true);
        game_pause_update();
    }
    void confirm_row(int row) {
        CurrentMenuSelection = row;
        step({SDLK_x});
    }
};

TEST_F(PauseMenu, UpAndDownWrapAround) {
    const struct {
        int from, key, to;
    } cases[] = {{0, SDLK_UP, 3}, {3, SDLK_DOWN, 0}, {2, SDLK_UP, 1}, {1, SDLK_DOWN, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.from << " key " << c.key);
        CurrentMenuSelection = c.from;
        step({c.key});
        EXPECT_EQ(CurrentMenuSelection, c.to);
        step({c.key});  // held: latched
        EXPECT_EQ(CurrentMenuSelection, c.to);
        step({});
        EXPECT_EQ(pauseLatch, 0);
    }
    EXPECT_EQ(paused, 1);
}

TEST_F(PauseMenu, ItsLatchCarriesOverUntilAllSixControlsAreReleased) {
    // Left set by the previous pause: fire still held as the menu opens.
    pauseLatch = 1;
    step({SDLK_x});
    step({SDLK_x, SDLK_LEFT});
    step({SDLK_RIGHT});
    step({SDLK_RETURN});
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(pauseLatch, 1);
    // Controls outside the six do not hold it.
    step({SDLK_z});
    EXPECT_EQ(pauseLatch, 0);
    // Left Alt confirms here like fire.
    step({SDLK_LALT});
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(pauseLatch, 1);
}

TEST_F(PauseMenu, ResumeChangeMusicAndQuit) {
    const struct {
        int row, paused, quit;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row);
        SetUp();
        confirm_row(c.row);
        EXPECT_EQ(paused, c.paused);
        EXPECT_EQ(quit, c.quit);
        EXPECT_EQ(pauseLatch, 1);
        EXPECT_EQ(GameState, STATE_PLAYING);
        EXPECT_EQ(CurrentMenuSelection, c.row);
    }
}

TEST_F(PauseMenu, MainMenuAbandonsTheGameAndItsRecording) {
    const struct {
        const char* what;
        int state, playMode;
        int nextState;
        bool recordingKept;
    } cases[] = {
        {"recorded game", STATE_PLAYING, 1, STATE_GAME_OVER, false},
        {"paused as the ship was destroyed", STATE_LIFE_LOST, 1, STATE_MAIN_MENU, false},
        {"playback", STATE_PLAYING, 2, STATE_GAME_OVER, true},
        {"unrecorded game", STATE_LIFE_LOST, 0, STATE_MAIN_MENU, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        dir.write("replay3", "a recording");
        dir.write("replay4", "another slot");
        GlobalState.recordSlot = 3;
        GlobalState.playMode = c.playMode;
        GameState = c.state;
        CurrentGameMenu = 0;
        backgroundNumber = 5;
        confirm_row(2);
        EXPECT_EQ(GameState, c.nextState);
        // The menus always show the menu picture; the game-over screen keeps
        // the level's until it is left.
        EXPECT_EQ(backgroundNumber, c.nextState == STATE_MAIN_MENU ? 1 : 5);
        EXPECT_EQ(CurrentGameMenu, STATE_MAIN_MENU);
        EXPECT_EQ(CurrentMenuSelection, 0);
        EXPECT_EQ(paused, 0);
        EXPECT_EQ(inputLatch, 1);
        EXPECT_EQ(GlobalState.playMode, c.playMode == 2 ? 1 : c.playMode);
        EXPECT_EQ(access("replay3", F_OK) == 0, c.recordingKept);
        EXPECT_EQ(access("replay4", F_OK), 0);
    }
}

TEST_F(PauseMenu, TheConfirmingPressDoesNotAlsoEndTheGameOverScreen) {
    inputLatch = 0;
    confirm_row(2);
    ASSERT_EQ(GameState, STATE_GAME_OVER);
    // Fire is still held in the next frames.
    for (int i = 0; i < 5; ++i) {
        SampleActions(false);
        HostGameOverStep();
    }
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    Host_ClearScriptedInput();
    SampleActions(false);
    HostGameOverStep();
    Host_SetScriptedKey(SDLK_x, true);
    SampleActions(false);
    HostGameOverStep();
    EXPECT_EQ(GameState, STATE_START_MENU);
}

TEST(ReplayBanner, ModeAndSkillLine) {
    const struct {
        int mode, skill;
        const char* line;
    } cases[] = {{1, 0, "Classic Easy"}, {2, 1, "Arcade HARD"}, {3, 1, "Adrenaline HARD"}, {3, 0, "Adrenaline Easy"}};
    for (const auto& c : cases) {
        char line[kReplayBannerSize];
        ReplayBannerLine(c.mode, c.skill, line);
        EXPECT_STREQ(line, c.line);
    }
}

// The overlays drawn on a black or white screen.
struct OverlayDrawing : ::testing::Test {
    SavedGlobals saved;  // first, so the globals go back last
    ScratchScreen screen;
    SDL_Surface* savedPanel = pausePanelSurface;
    SDL_Surface* panel = nullptr;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Init_Vector_Shapes();
        panel = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 100, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(panel, nullptr, 0xFFFF);
        pausePanelSurface = panel;
    }
    void TearDown() override {
        pausePanelSurface = savedPanel;
        SDL_FreeSurface(panel);
    }
    uint16_t px(int x, int y) const {
        return ((const uint16_t*)screen.surface->pixels)[y * (screen.surface->pitch / 2) + x];
    }
};

TEST_F(OverlayDrawing, PausePanelIsHalfWhiteWithTheStarAtTheSelectedRow) {
    font = nullptr;
    SDL_FillRect(screen.surface, nullptr, 0);
    CurrentMenuSelection = 2;
    HostDrawGameMenu(0, 0, 320, 240);
    int star = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            bool inPanel = x >= 60 && x < 260 && y >= 20 && y < 120;
            uint16_t p = px(x, y);
            if (!inPanel) {
                ASSERT_EQ(p, 0) << x << "," << y;
            } else if (p != 0x7BEF) {
                // Only the black star, around (80, 83).
                ASSERT_EQ(p, 0) << x << "," << y;
                EXPECT_LE(std::abs(x - 80), 8);
                EXPECT_LE(std::abs(y - 83), 8);
                ++star;
            }
        }
    EXPECT_GT(star, 8);
}

TEST_F(OverlayDrawing, ReplayBannerSitsAtTheTopAndNearTheBottom) {
    SystemFont f;
    if (!f.ok()) GTEST_SKIP() << "no system font";
    SDL_FillRect(screen.surface, nullptr, 0xFFFF);
    GlobalState.gameMode = 3;
    GlobalState.skillLevel = 1;
    fontColor = 0x1234;
    HostDrawReplay();
    EXPECT_EQ(fontColor, 0u);
    int top = 0, bottom = 0;
    int maxBottomX = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (px(x, y) == 0xFFFF) continue;
            if (y < 20) {
                ++top;
            } else {
                ASSERT_GE(y, 212) << x;
                ASSERT_LT(y, 232) << x;
                ++bottom;
                maxBottomX = std::max(maxBottomX, x);
            }
        }
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
    // "Adrenaline HARD" is as wide as the font makes it.
    int w = 0, h = 0;
    TTF_SizeText(font, "Adrenaline HARD", &w, &h);
    EXPECT_LT(maxBottomX, w);
    EXPECT_GT(maxBottomX, w - 8);
}

}  // namespace
