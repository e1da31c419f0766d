#include "screens/name_entry.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/screen.h"
#include "core/state.h"
#include "ship/input.h"
#include "support.h"

using testing_support::SavedGlobals;
using testing_support::ScratchDir;
using testing_support::ScratchScreen;

namespace {

// The name-entry screen just entered from the options menu, with a stored
// name, driven one frame at a time through the action flags.
struct NameEntry : ::testing::Test {
    SavedGlobals saved;  // first, so the globals go back last
    int savedLatch = inputLatch, savedLength = nameLength, savedLetter = CurrentLetter;

    void SetUp() override {
        Settings_Defaults(&GlobalState);
        std::strcpy(GlobalState.playerName, "HELLO");
        GameState = CurrentGameMenu = STATE_ENTER_NAME;
        CurrentLetter = 0;
        nameLength = 0;
        CurrentMenuSelection = 0;
        inputLatch = 1;  // the press that opened the screen
        step("");
    }
    void TearDown() override {
        inputLatch = savedLatch;
        nameLength = savedLength;
        CurrentLetter = savedLetter;
        step("");
    }
    // One frame with exactly the controls in `held` down: F fire, L left,
    // R right, U up, D down, B back; and the keyboard's keys as the default
    // map has them: T Return (back and a confirm key), S Space (a confirm
    // key), E Escape (back and a back key), K Backspace (a back key).
    void step(const char* held) {
        auto has = [&](char c) { return std::strchr(held, c) != nullptr ? 1 : 0; };
        actionFire = has('F');
        actionLeft = has('L');
        actionRight = has('R');
        actionUp = has('U');
        actionDown = has('D');
        actionBack = has('B') | has('T') | has('E');
        actionMenuConfirm = has('T') | has('S');
        actionMenuBack = has('E') | has('K');
        actionMenuErase = has('K');
        HostNameEntryStep();
    }
    // Each letter of `presses` is one press followed by a frame with
    // everything released.
    void tap(const char* presses) {
        for (const char* p = presses; *p; ++p) {
            char one[2] = {*p, 0};
            step(one);
            step("");
        }
    }
};

TEST_F(NameEntry, TypingReplacesTheStoredNameAndKeepsEightLetters) {
    const struct {
        const char* what;
        const char* stored;
        const char* presses;
        const char* name;
    } cases[] = {
        {"the stored name stays until a key is typed", "HELLO", "", "HELLO"},
        {"the first key replaces the whole stored name", "HELLO", "F", "A"},
        {"an eight-letter stored name is replaced too", "ABCDEFGH", "RF", "B"},
        {"nine letters keep the first eight", "", "FFFFFFFFF", "AAAAAAAA"},
        {"letters from every row", "", "FRDFDRF", "ALW"},
        {"hyphen and space append", "", "DDRRRRRRFRF", "- "},
        {"delete right after entering does nothing", "HELLO", "DDRRRRRRRRF", "HELLO"},
        {"delete after A and B leaves A", "", "FRFDDRRRRRRRF", "A"},
        {"delete down to nothing, then type again", "", "FDDRRRRRRRRFFFUULLLLLLLLF", "A"},
        {"Return and Space type as fire does", "HELLO", "TRS", "AB"},
        {"Backspace takes back the last letter", "", "FRFK", "A"},
        {"Backspace right after entering does nothing", "HELLO", "K", "HELLO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::strcpy(GlobalState.playerName, c.stored);
        tap(c.presses);
        EXPECT_STREQ(GlobalState.playerName, c.name);
        EXPECT_EQ(GameState, STATE_ENTER_NAME);
    }
}

TEST_F(NameEntry, CursorStopsAtTheKeyboardEdges) {
    const struct {
        int from;
        const char* press;
        int to;
    } cases[] = {
        {10, "L", 10}, {9, "R", 9},   {1, "U", 1},   {9, "D", 19},  {19, "D", 29}, {29, "D", 29},
        {20, "L", 20}, {29, "R", 29}, {1, "L", 0},   {0, "R", 1},   {19, "U", 9},  {27, "U", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.press << " from key " << c.from);
        CurrentLetter = c.from;
        inputLatch = 0;
        step(c.press);
        EXPECT_EQ(CurrentLetter, c.to);
        // A press that moves nothing leaves the latch clear.
        EXPECT_EQ(inputLatch, c.to != c.from ? 1 : 0);
        step("");
    }
}

TEST_F(NameEntry, AHeldKeyActsOnceUntilEveryControlIsReleased) {
    for (int i = 0; i < 5; ++i) step("F");
    EXPECT_STREQ(GlobalState.playerName, "A");
    step("FR");  // still latched: neither types nor moves
    step("R");
    EXPECT_EQ(CurrentLetter, 0);
    EXPECT_STREQ(GlobalState.playerName, "A");
    step("");
    step("F");
    EXPECT_STREQ(GlobalState.playerName, "AA");
}

TEST_F(NameEntry, OkGoesToTheOptionsAndBackToTheMainMenuKeepingTheName) {
    const struct {
        const char* presses;
        int menu;
        const char* name;
    } cases[] = {
        {"FDDRRRRRRRRRF", STATE_OPTIONS_MENU, "A"},  // OK after typing A
        {"RFB", STATE_MAIN_MENU, "B"},
        {"RFE", STATE_MAIN_MENU, "B"},                 // Escape
        {"FDDRRRRRRRRRT", STATE_OPTIONS_MENU, "A"},  // Return on OK
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presses);
        SetUp();
        CurrentMenuSelection = 3;
        const char* last = c.presses + std::strlen(c.presses) - 1;
        tap(std::string(c.presses, last).c_str());
        char press[2] = {*last, 0};
        step(press);
        EXPECT_EQ(GameState, c.menu);
        EXPECT_EQ(CurrentGameMenu, c.menu);
        EXPECT_EQ(CurrentMenuSelection, 0);
        EXPECT_EQ(inputLatch, 1);
        EXPECT_STREQ(GlobalState.playerName, c.name);
    }
}

TEST_F(NameEntry, BackHeldWithFireLeavesWithoutTyping) {
    // The steps after back still run, but find the latch set.
    step("BF");
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
    EXPECT_STREQ(GlobalState.playerName, "HELLO");
    EXPECT_EQ(nameLength, 0);
}

// The keyboard drawn on a black screen without a font: only the pictures
// and the cursor can show.
struct KeyboardDrawing : NameEntry {
    ScratchScreen screen;
    SDL_Surface* savedBack = KeybackSurface;
    SDL_Surface* savedOK = KeyOKSurface;

    void SetUp() override {
        NameEntry::SetUp();
        font = nullptr;
        KeybackSurface = KeyOKSurface = nullptr;
        SDL_FillRect(screen.surface, nullptr, 0);
    }
    void TearDown() override {
        KeybackSurface = savedBack;
        KeyOKSurface = savedOK;
        NameEntry::TearDown();
    }
    uint16_t px(int x, int y) const {
        return ((const uint16_t*)screen.surface->pixels)[y * (screen.surface->pitch / 2) + x];
    }
};

TEST_F(KeyboardDrawing, CursorIsARedSquareAroundItsKey) {
    const uint16_t red = 0xF800;
    const struct {
        int key, x0, y0;
    } cases[] = {{0, 80, 160}, {17, 192, 175}, {28, 208, 191}, {29, 224, 191}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        SDL_FillRect(screen.surface, nullptr, 0);
        CurrentLetter = c.key;
        HostDrawNameEntry();
        int lit = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                bool edge = (x == c.x0 || x == c.x0 + 16) && y >= c.y0 && y <= c.y0 + 16;
                edge = edge || ((y == c.y0 || y == c.y0 + 16) && x >= c.x0 && x <= c.x0 + 16);
                ASSERT_EQ(px(x, y), edge ? red : 0) << x << "," << y;
                lit += edge;
            }
        EXPECT_EQ(lit, 64);
    }
}

// Loading the key pictures needs a video mode; SDL's dummy driver gives one.
struct KeyboardPictures : KeyboardDrawing {
    ScratchDir dir;
    std::string cwd;
    bool startedVideo = false;
    SDL_Surface* savedScreen = nullptr;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!SDL_WasInit(SDL_INIT_VIDEO)) startedVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << SDL_GetError();
        KeyboardDrawing::SetUp();
        savedScreen = screenBufferH;
        screenBufferH = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        ASSERT_NE(screenBufferH, nullptr) << SDL_GetError();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        cwd = buf;
        ASSERT_EQ(mkdir(dir.file("Images").c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        FreeKeyboardPictures();
        if (!cwd.empty()) {
            EXPECT_EQ(chdir(cwd.c_str()), 0);
        }
        screenBufferH = savedScreen;
        KeyboardDrawing::TearDown();
        if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    uint16_t spx(int x, int y) const {
        return ((const uint16_t*)screenBufferH->pixels)[y * (screenBufferH->pitch / 2) + x];
    }
};

TEST_F(KeyboardPictures, WhiteIsSeeThroughOnlyTheCellIsShownAndAMissingPictureLeavesTheKeyWorking) {
    // A 20 × 20 OK picture: white with a blue top-left pixel and a green
    // column just inside the cell, and a blue column outside it.
    SDL_Surface* ok = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 20, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    SDL_FillRect(ok, nullptr, 0xFFFFFF);
    SDL_Rect dot = {0, 0, 1, 1}, inside = {15, 0, 1, 20}, outside = {16, 0, 1, 20};
    SDL_FillRect(ok, &dot, 0x0000FF);
    SDL_FillRect(ok, &inside, 0x00FF00);
    SDL_FillRect(ok, &outside, 0x0000FF);
    ASSERT_EQ(SDL_SaveBMP(ok, "Images/keyok.bmp"), 0);
    SDL_FreeSurface(ok);

    LoadKeyboardPictures();
    EXPECT_EQ(KeybackSurface, nullptr);  // there is no delete picture
    ASSERT_NE(KeyOKSurface, nullptr);
    EXPECT_TRUE(KeyOKSurface->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(KeyOKSurface->format->colorkey, SDL_MapRGB(screenBufferH->format, 255, 255, 255));

    SDL_FillRect(screenBufferH, nullptr, 0);
    CurrentLetter = 0;
    HostDrawNameEntry();
    // The OK cell at (224, 191): the top-left 16 × 16 of the picture, white
    // left out.
    EXPECT_EQ(spx(224, 191), 0x001F);
    EXPECT_EQ(spx(225, 191), 0);
    EXPECT_EQ(spx(224 + 15, 200), 0x07E0);
    EXPECT_EQ(spx(224 + 16, 200), 0);  // the picture's 17th column is not drawn
    EXPECT_EQ(spx(230, 191 + 16), 0);  // nor its 17th row
    // The delete cell shows nothing, but the key still deletes.
    for (int y = 191; y < 207; ++y)
        for (int x = 208; x < 224; ++x) ASSERT_EQ(spx(x, y), 0) << x << "," << y;
    tap("FRF");
    CurrentLetter = kKeyDelete;
    tap("F");
    EXPECT_STREQ(GlobalState.playerName, "A");

    FreeKeyboardPictures();
    EXPECT_EQ(KeyOKSurface, nullptr);
}

}  // namespace
