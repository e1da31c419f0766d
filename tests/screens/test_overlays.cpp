#include "screens/overlays.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/fixed.h"
#include "core/platform.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/system_font.h"
#include "gfx/text.h"
#include "gfx/vector_ship.h"
#include "ship/control_map.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "playfield/background.h"
#include "records/replay.h"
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
    // Left Alt confirms here like fire, once let go.
    step({SDLK_LALT});
    EXPECT_EQ(paused, 1);
    step({});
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

// The keyboard's menu keys: Return, the keypad's Enter and Space confirm
// the row under the star as fire does; Escape and Backspace resume from any
// row, as the Resume row does.  Each acts once until let go.
TEST_F(PauseMenu, KeyboardMenuKeysConfirmTheRowOrResume) {
    const struct {
        int key, row, paused, quit, rowAfter;
    } cases[] = {
        {SDLK_RETURN, 0, 0, 0, 0},    {SDLK_KP_ENTER, 3, 1, 1, 3}, {SDLK_SPACE, 1, 1, 0, 1},
        {SDLK_ESCAPE, 3, 0, 0, 0},    {SDLK_BACKSPACE, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " on row " << c.row);
        SetUp();
        CurrentMenuSelection = c.row;
        pauseLatch = 1;  // held since the pause began: nothing
        step({c.key});
        EXPECT_EQ(paused, 1);
        EXPECT_EQ(CurrentMenuSelection, c.row);
        step({});
        step({c.key});
        EXPECT_EQ(paused, c.paused);
        EXPECT_EQ(quit, c.quit);
        EXPECT_EQ(CurrentMenuSelection, c.rowAfter);
        EXPECT_EQ(pauseLatch, 1);
    }
}

TEST_F(PauseMenu, MainMenuAbandonsTheGameAndItsRecording) {
    const struct {
        const char* what;
        int state, playMode;
        int nextState;
    } cases[] = {
        {"recorded game", STATE_PLAYING, 1, STATE_GAME_OVER},
        {"paused as the ship was destroyed", STATE_LIFE_LOST, 1, STATE_MAIN_MENU},
        {"playback", STATE_PLAYING, 2, STATE_GAME_OVER},
        {"unrecorded game", STATE_LIFE_LOST, 0, STATE_MAIN_MENU},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        dir.write("replay3", "an older game");
        dir.write("replay4", "another slot");
        GlobalState.recordSlot = 3;
        GlobalState.playMode = c.playMode;
        // A recorded game is being written beside its slot, whose older
        // game stays until this one has ended.
        if (c.playMode == 1) HostStartRecording();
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
        EXPECT_EQ(dir.read("replay3"), "an older game");
        EXPECT_NE(access("replay3.tmp", F_OK), 0);
        EXPECT_EQ(HostRecordingActive(), 0);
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

// The banner names what really ends a playback: the console's Select
// button, or on a keyboard the back action's first key that does not also
// confirm (Escape; Return both pauses and confirms, so it is passed over).
TEST(ReplayBanner, ExitLineNamesTheKeyThatEndsAPlayback) {
    SavedGlobals saved;
    testing_support::VideoSystem video;  // SDL names the keys
    const struct {
        bool desktop;
        const char* controls;
        const char* line;
    } cases[] = {
        {false, "", "Replay - Select key to exit"},
        {true, "", "Replay - Escape key to exit"},
        {true, "back q return\n", "Replay - Q key to exit"},
        {true, "back return joy6\n", "Replay - Back button to exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SetDefaultControls(c.desktop);
        std::string messages;
        ApplyControlsText(c.controls, "controls.cfg", &messages);
        ASSERT_EQ(messages, "");
        char line[kReplayBannerSize];
        ReplayExitLine(line);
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

// The level pictures named by the staged level scripts.
std::vector<std::string> LevelPictures() {
    std::vector<std::string> pictures;
    const std::string scripts = std::string(VELKARIS_RUN_DIR) + "/bscript";
    DIR* d = opendir(scripts.c_str());
    if (!d) return pictures;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".lev") != 0) continue;
        std::ifstream in(scripts + "/" + name);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') break;
        pictures.push_back(std::string(VELKARIS_RUN_DIR) + "/Images/" + line);
    }
    closedir(d);
    return pictures;
}

int Luminance(uint16_t p) {
    int r = (p >> 11) << 3, g = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
    return (299 * r + 587 * g + 114 * b) / 1000;
}

// The replay banner and "GAME OVER" are black letters over the level
// picture, which is dark in places.  Drawn over every level picture, the
// letters' edges must meet light pixels: the mean of the brightest
// neighbour of every edge pixel of the letters stays high.
TEST_F(OverlayDrawing, OverlayTextIsReadableOverEveryLevelPicture) {
    if (!TTF_WasInit()) {
        ASSERT_EQ(TTF_Init(), 0);
    }
    TTF_Font* game_font = TTF_OpenFont((std::string(VELKARIS_RUN_DIR) + "/font/Digirtu_.ttf").c_str(), 14);
    ASSERT_NE(game_font, nullptr);
    font = game_font;
    const std::vector<std::string> pictures = LevelPictures();
    ASSERT_EQ(pictures.size(), 8u);
    for (const std::string& path : pictures) {
        SCOPED_TRACE(path);
        SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
        ASSERT_NE(loaded, nullptr);
        SDL_Surface* picture = SDL_ConvertSurface(loaded, screen.surface->format, SDL_SWSURFACE);
        SDL_FreeSurface(loaded);
        ASSERT_NE(picture, nullptr);
        // The playfield doubles its 160 × 120 picture onto the screen.
        uint16_t* out = (uint16_t*)screen.surface->pixels;
        const int pitch = screen.surface->pitch / 2;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                out[y * pitch + x] = ((const uint16_t*)picture->pixels)[(y / 2) * (picture->pitch / 2) + x / 2];
        SDL_FreeSurface(picture);
        std::vector<uint16_t> before(out, out + 240 * pitch);

        GlobalState.gameMode = 3;
        GlobalState.skillLevel = 0;
        HostDrawReplay();
        HostDrawGameOver();

        auto letter = [&](int x, int y) {
            const size_t i = (size_t)y * pitch + x;
            return out[i] != before[i] && Luminance(out[i]) < 48;
        };
        long edges = 0, brightness = 0;
        for (int y = 1; y < 239; ++y)
            for (int x = 1; x < 319; ++x) {
                if (!letter(x, y)) continue;
                int brightest = -1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (!letter(x + dx, y + dy)) brightest = std::max(brightest, Luminance(out[(y + dy) * pitch + x + dx]));
                if (brightest < 0) continue;
                ++edges;
                brightness += brightest;
            }
        ASSERT_GT(edges, 100);
        EXPECT_GE(brightness / edges, 160);
    }
    font = nullptr;
    TTF_CloseFont(game_font);
}

}  // namespace
