// The menu screens drawn on a white screen, compared pixel for pixel with
// the expected texts drawn one by one at their places.
#include "screens/menus.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "gfx/system_font.h"
#include "gfx/text.h"
#include "menu_fixture.h"
#include "screens/controls.h"
#include "ship/control_map.h"

namespace {

using menus_test::MenuTest;

// All bits set in 5-6-5 format. It is the background of both surfaces, so a pixel with another
// value was drawn.
const uint16_t kWhite = 0xFFFF;

// The game's own font from the staged run tree, for checks of what fits on
// the screen; null when the run tree has not been staged.
class GameFont {
public:
    // Takes over the global font only if the file opened; otherwise the font stays as it was.
    // initialised_ records whether this object started SDL_ttf, so that the destructor ends it
    // only in that case.
    GameFont() : previous_(font) {
        if (!TTF_WasInit() && TTF_Init() == 0) initialised_ = true;
        opened_ = TTF_OpenFont(VELKARIS_RUN_DIR "/font/Digirtu_.ttf", 14);
        if (opened_) font = opened_;
    }
    ~GameFont() {
        // The global is put back before the font is closed, so it never points at a closed font,
        // and the font is closed before SDL_ttf shuts down.
        font = previous_;
        if (opened_) TTF_CloseFont(opened_);
        if (initialised_) TTF_Quit();
    }
    bool ok() const { return opened_ != nullptr; }

private:
    _TTF_Font* previous_;
    _TTF_Font* opened_ = nullptr;
    bool initialised_ = false;
};

// Measures with the current global font, so callers first make sure that there is one.
int text_width(const char* s) {
    int w = 0, h = 0;
    TTF_SizeText(font, s, &w, &h);
    return w;
}

struct Text {
    std::string text;
    int x, y;  // x < 0: centred as a title
};

// Holds a second surface on which a test draws what it expects. Both sides go through the same
// global font, so the comparison does not depend on which font it is.
class MenuScreens : public MenuTest {
protected:
    GameFont gameFont_;
    std::unique_ptr<testing_support::SystemFont> systemFont_;
    SDL_Surface* expected_ = nullptr;

    void SetUp() override {
        MenuTest::SetUp();
        // The system font is a fallback for when the run tree is not staged. Tests about what fits
        // on the screen check gameFont_ instead and skip, since widths in another font prove
        // nothing about the game's.
        if (!gameFont_.ok()) systemFont_.reset(new testing_support::SystemFont);
        // The same size and 16-bit format as px() assumes for the drawn screen, so pixels can be
        // compared as raw numbers.
        expected_ = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(screen_.surface, nullptr, kWhite);
        SDL_FillRect(expected_, nullptr, kWhite);
        HiFillTable();  // no HiScore/ here: every place is empty
    }
    void TearDown() override { SDL_FreeSurface(expected_); }
    bool have_font() const { return font != nullptr; }

    static uint16_t px(SDL_Surface* s, int x, int y) {
        return ((const uint16_t*)s->pixels)[y * (s->pitch / 2) + x];
    }

    // Draws the texts into the expected screen.
    void expect_texts(const std::vector<Text>& texts) {
        for (const Text& t : texts) {
            // Black in both branches, as the menus draw their ordinary rows. Red text has to be
            // drawn by the test itself.
            if (t.x < 0)
                drawTitle(expected_, t.text.c_str(), (int16_t)t.y, 0, 0, 0);
            else
                drawText(expected_, t.text.c_str(), (int16_t)t.x, (int16_t)t.y, 0, 0, 0);
        }
    }

    // The drawn screen equals the expected texts right of x = 90; left of
    // it only the star (when starRow >= 0) beside its row, whose one spark
    // has been started at the star.
    void check(int starRow) {
        // Rows start at y = 48 and are 14 apart, and the star sits 7 below the top of its row: row
        // 3 has its text at 90 and its star at 97.
        int starY = 55 + 14 * starRow;
        int starPixels = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                uint16_t got = px(screen_.surface, x, y);
                if (x >= 90) {
                    ASSERT_EQ(got, px(expected_, x, y)) << x << "," << y;
                } else if (got != kWhite) {
                    // With starRow at -1 this fails at the first mark, so a screen without a star
                    // must be blank left of x = 90.
                    ASSERT_GE(starRow, 0) << "mark at " << x << "," << y;
                    ASSERT_LE(std::abs(x - 80), 9) << x << "," << y;
                    ASSERT_LE(std::abs(y - starY), 9) << x << "," << y;
                    ++starPixels;
                }
            }
        // A screen without a star must not have started a spark either.
        if (starRow < 0) {
            EXPECT_EQ(nGrain, 0);
            return;
        }
        // The loop above only limits where marks may be. This makes sure that a star was drawn at
        // all.
        EXPECT_GT(starPixels, 8);
        // Fatal, because the code below reads the first particle of the list.
        ASSERT_EQ(nGrain, 1);
        const Particle* p = particleUseLink;
        EXPECT_EQ(p->kind, PK_FLICKER);
        EXPECT_EQ(p->life, 10);
        // Particle positions are 16.16 fixed point at half the screen's resolution. The star at x
        // = 80 is 40 here, and for row 3 its y of 97 becomes 48; the spark may lie up to 2 away.
        EXPECT_LE(std::abs((p->x >> 16) - 40), 2);
        EXPECT_LE(std::abs((p->y >> 16) - starY / 2), 2);
    }
};

TEST_F(MenuScreens, EachScreenShowsItsTitleRowsAndValues) {
    if (!have_font()) GTEST_SKIP() << "no font";
    struct Case {
        const char* name;
        int menu, row;
        std::function<void()> setup;
        std::vector<Text> texts;
        int starRow;
    };
    const std::string version = std::string("Velkaris ") + VELKARIS_VERSION;
    // The cases run in order and share the globals, so a setting made by one is still there for
    // the next. "options, Easy" relies on this: it changes just the skill level left by the case
    // before.
    const std::vector<Case> cases = {
        {"main menu", 9, 3, [] { PlaybackSlot = 7; },
         {{"Main Menu", -1, 20}, {"Start Game", 100, 48}, {"Options", 100, 62}, {"Controls", 100, 76},
          {"High Scores", 100, 90}, {"Replay Game", 100, 104}, {"Slot 7", 245, 104}, {"Credits", 100, 118},
          {"How To Play", 100, 132}, {"Exit", 100, 146}, {version, 100, 226}},
         3},
        {"start menu, Classic", 10, 0, [] {},
         {{"Start Game Menu", -1, 20}, {"Classic", 100, 48}, {"Arcade", 100, 62}, {"Adrenaline", 100, 76},
          {"Back", 100, 90}, {"1 Life only", 100, 146}},
         0},
        {"start menu, Arcade", 10, 1, [] {},
         {{"Start Game Menu", -1, 20}, {"Classic", 100, 48}, {"Arcade", 100, 62}, {"Adrenaline", 100, 76},
          {"Back", 100, 90}, {"3 Lives", 100, 146}},
         1},
        {"start menu, Adrenaline", 10, 2, [] {},
         {{"Start Game Menu", -1, 20}, {"Classic", 100, 48}, {"Arcade", 100, 62}, {"Adrenaline", 100, 76},
          {"Back", 100, 90}, {"3 Lives, Thrust on", 100, 146}},
         2},
        {"start menu, Back: no hint", 10, 3, [] {},
         {{"Start Game Menu", -1, 20}, {"Classic", 100, 48}, {"Arcade", 100, 62}, {"Adrenaline", 100, 76},
          {"Back", 100, 90}},
         3},
        {"options", 11, 5,
         [] {
             GlobalState.skillLevel = 1;
             GlobalState.sfxVolume = 128;
             GlobalState.musicVolume = 0;
             GlobalState.recordSlot = 9;
             std::strcpy(GlobalState.playerName, "PILOT");
         },
         {{"Options Menu", -1, 20}, {"Skill Level", 100, 48}, {"Hard", 245, 48}, {"SFX Vol", 100, 62},
          {"128", 245, 62}, {"Music", 100, 76}, {"0", 245, 76}, {"Record Game:", 100, 90}, {"Slot 9", 245, 90},
          {"Change Name:", 100, 104}, {"PILOT", 245, 104}, {"Back", 100, 118}},
         5},
        {"options, Easy", 11, 0, [] { GlobalState.skillLevel = 0; }, {}, 0},
        {"how to play", 14, 0, [] {},
         {{"How to play", -1, 20}, {"Your goal is to fly", 100, 48}, {"your ship as high as", 100, 62},
          {"possible.", 100, 76}, {"Your only weapon is", 100, 104}, {"the thrust from your", 100, 118},
          {"engines which will", 100, 132}, {"erode the landscape.", 100, 146}, {"Good Luck!", 100, 174}},
         -1},
        {"empty high score table, Back selected", 16, 6, [] {},
         {{"Classic Easy High Scores", -1, 20}, {"00000", 100, 48}, {"00000", 150, 48}, {"EMPTY", 250, 48},
          {"00000", 100, 62}, {"00000", 150, 62}, {"EMPTY", 250, 62}, {"00000", 100, 76}, {"00000", 150, 76},
          {"EMPTY", 250, 76}, {"00000", 100, 90}, {"00000", 150, 90}, {"EMPTY", 250, 90}, {"00000", 100, 104},
          {"00000", 150, 104}, {"EMPTY", 250, 104}, {"Back", 100, 132}, {"Left/Right for more", 100, 160}},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the pool, so that the single spark check() asks for is the one this case
        // started.
        Init_Reset_Particles();
        SDL_FillRect(screen_.surface, nullptr, kWhite);
        SDL_FillRect(expected_, nullptr, kWhite);
        enter(c.menu, c.row);
        c.setup();
        HostDrawMenu();
        // An empty list of texts marks the case that looks at the value of the first row alone, at
        // x = 245 and y = 48 to 61. It skips check(), so star and spark are not examined there.
        if (c.texts.empty()) {
            // Only the value that differs from the case before.
            int marks = 0;
            // Counted so that the comparison below cannot pass with both boxes blank.
            for (int y = 48; y < 62; ++y)
                for (int x = 245; x < 320; ++x) marks += px(screen_.surface, x, y) != kWhite;
            drawText(expected_, "Easy", 245, 48, 0, 0, 0);
            for (int y = 48; y < 62; ++y)
                for (int x = 245; x < 320; ++x)
                    ASSERT_EQ(px(screen_.surface, x, y), px(expected_, x, y)) << x << "," << y;
            EXPECT_GT(marks, 0);
            continue;
        }
        expect_texts(c.texts);
        // A fatal failure in check() returns from check() only, so the loop still goes on to the
        // remaining cases.
        check(c.starRow);
    }
}

TEST_F(MenuScreens, HighScoreTitlesAndARowOfScores) {
    if (!have_font()) GTEST_SKIP() << "no font";
    // Indexed by HighScoreScreenNum: the mode times two, plus one for Hard. Arcade Hard is 1 * 2 +
    // 1 = 3.
    const char* titles[6] = {"Classic Easy", "Classic Hard", "Arcade Easy", "Arcade Hard", "Adrenaline Easy",
                             "Adrenaline Hard"};
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        SDL_FillRect(screen_.surface, nullptr, kWhite);
        SDL_FillRect(expected_, nullptr, kWhite);
        enter(STATE_HIGH_SCORES, 0);
        HighScoreScreenNum = t;
        // Both numbers are padded to five digits, so 89 must appear as 00089.
        HiScoreTable[0] = {4567u, 89, "ACE"};
        HostDrawMenu();
        drawTitle(expected_, (std::string(titles[t]) + " High Scores").c_str(), 20, 0, 0, 0);
        expect_texts({{"04567", 100, 48}, {"00089", 150, 48}, {"ACE", 250, 48}});
        // Stops at y = 62, below the first row, because the rows after it are not drawn into the
        // expected screen. Starting at x = 90 leaves out the star.
        for (int y = 0; y < 62; ++y)
            for (int x = 90; x < 320; ++x)
                ASSERT_EQ(px(screen_.surface, x, y), px(expected_, x, y)) << x << "," << y;
    }
}

// On a desktop and in the browser: the columns headed, empty places drawn
// empty, and the entry the last game made in red with "New" beside it.
TEST_F(MenuScreens, DesktopTableHasHeadingsEmptyRowsAndTheNewEntryMarked) {
    if (!have_font()) GTEST_SKIP() << "no font";
    hostDesktopConventions = true;
    // Selects row 1, the row of the new entry, so the star and the "New" mark are tested side by
    // side.
    enter(STATE_HIGH_SCORES, 1);
    HighScoreScreenNum = 2;
    HiScoreTable[0] = {4567u, 89, "ACE"};
    HiScoreTable[1] = {120u, 7, "BO"};
    // Table 2 is the one on show and row 1 is BO's, so that row must come out red while ACE's
    // stays black.
    HiNewEntryTable = 2;
    HiNewEntryRow = 1;
    HostDrawMenu();
    // The title moves up from 20 to 12 to make room for the headings at 32. Places 2 to 4 are not
    // listed, so any text drawn there fails the comparison.
    expect_texts({{"Arcade Easy High Scores", -1, 12}, {"Score", 100, 32}, {"Height", 150, 32}, {"Name", 250, 32},
                  {"04567", 100, 48}, {"00089", 150, 48}, {"ACE", 250, 48}, {"Back", 100, 132},
                  {"Left/Right for more", 100, 160}});
    for (const Text& t : std::vector<Text>{{"New", 40, 62}, {"00120", 100, 62}, {"00007", 150, 62}, {"BO", 250, 62}})
        drawText(expected_, t.text.c_str(), (int16_t)t.x, (int16_t)t.y, 176, 0, 0);
    // Left of the rows: "New" (compared) and the star with its spark (not).
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // Leaves out x from 71 to 89 and y from 60 to 78, the surroundings of the star at row
            // 1. The rest of the screen is compared, including the strip that check() would treat
            // as the star's.
            const bool star = std::abs(x - 80) <= 9 && std::abs(y - (55 + 14)) <= 9;
            if (!star) {
                ASSERT_EQ(px(screen_.surface, x, y), px(expected_, x, y)) << x << "," << y;
            }
        }
    // Another table shows no mark.
    HighScoreScreenNum = 3;
    SDL_FillRect(screen_.surface, nullptr, kWhite);
    HostDrawMenu();
    for (int y = 62; y < 76; ++y)
        for (int x = 30; x < 70; ++x) ASSERT_EQ(px(screen_.surface, x, y), kWhite) << x << "," << y;
}

TEST_F(MenuScreens, ALongNameEndsAtTheRightEdgeInsteadOfBeingCut) {
    if (!have_font()) GTEST_SKIP() << "no font";
    enter(STATE_HIGH_SCORES, 6);
    std::strcpy(HiScoreTable[2].name, "WWWWWWWW");
    // The width depends on the font in use, so the expected position is worked out from it instead
    // of being fixed.
    int w = text_width("WWWWWWWW");
    // Names normally start at x = 250, which leaves 70 pixels. A name that fits there never moves,
    // so there would be nothing to test.
    if (250 + w <= 320) GTEST_SKIP() << "the font is narrow enough for any name";
    HostDrawMenu();
    // A name 90 pixels wide would start at 230 and end at the right edge. Row 2 of the table is at
    // 48 + 2 * 14 = 76.
    drawText(expected_, "WWWWWWWW", (int16_t)(320 - w), 76, 0, 0, 0);
    // Starts at x = 200 because the expected screen holds just the name, not the score and height
    // in the columns to its left.
    for (int y = 76; y < 90; ++y)
        for (int x = 200; x < 320; ++x)
            ASSERT_EQ(px(screen_.surface, x, y), px(expected_, x, y)) << x << "," << y;
}

TEST_F(MenuScreens, CreditsFitAndShowNoStar) {
    if (!gameFont_.ok()) GTEST_SKIP() << "run tree not staged";
    enter(STATE_CREDITS, 0);
    HostDrawMenu();
    EXPECT_EQ(nGrain, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 90; ++x) ASSERT_EQ(px(screen_.surface, x, y), kWhite) << x << "," << y;
    // Every line is drawn and ends inside the screen.
    int lines = 0;
    // Scans eight rows of 14 pixels, from y = 48 to 159, for the rightmost mark in each. A blank
    // row keeps right at -1, so it passes the limit and is not counted as a line.
    for (int row = 0; row < 8; ++row) {
        int right = -1;
        for (int y = 48 + 14 * row; y < 62 + 14 * row; ++y)
            for (int x = 90; x < 320; ++x)
                if (px(screen_.surface, x, y) != kWhite && x > right) right = x;
        if (right >= 0) ++lines;
        // Asks for a margin of 8 pixels, so that text running up to the edge, where it might have
        // been cut, does not pass.
        EXPECT_LT(right, 312) << "row " << row;
    }
    EXPECT_GE(lines, 6);
}

TEST_F(MenuScreens, ControlsScreenShowsTheConsoleMapByDefault) {
    testing_support::VideoSystem video;  // SDL names the keys
    SetDefaultControls(false);
    // The heading followed by ten actions. A "-" in the volume and tune rows stands for no key
    // bound.
    const char* const expected[][3] = {
        {"Action", "Keyboard", "Button"},
        {"Thrust, confirm", "X, Left Ctrl, Tab", "10, 13, 15"},
        {"Turn left", "Left", "1, 2, 3"},
        {"Turn right", "Right", "5, 6, 7"},
        {"Fine turning", "Z, Left Shift, Backspace", "11, 12"},
        {"Special weapon", "C, Space", "14"},
        {"Menu up", "Up", "0"},
        {"Menu down", "Down", "4"},
        {"Pause, back", "Return, Escape", "9"},
        {"Volume up, down", "-", "16, 17"},
        {"Next tune", "-", "16 + 17"},
    };
    const int column_x[] = {8, 112, 252};
    std::vector<ControlsText> texts = ControlsScreenTexts();
    // The texts come row by row, three to a row, with two single lines at the end: 3 * 11 + 2 =
    // 35. Fatal on a mismatch, because the indexes below depend on this layout.
    ASSERT_EQ(texts.size(), 3 * (sizeof expected / sizeof expected[0]) + 2);
    for (size_t row = 0; row < sizeof expected / sizeof expected[0]; ++row)
        for (int col = 0; col < 3; ++col) {
            const ControlsText& t = texts[3 * row + col];
            EXPECT_EQ(t.text, expected[row][col]);
            EXPECT_EQ(t.x, column_x[col]);
            EXPECT_EQ(t.y, 48 + 14 * (int)row);
        }
    // The keyboard's menu keys, which no map changes, on the row below.
    EXPECT_EQ(texts[texts.size() - 2].text, "Return/Enter/Space confirm, Escape/Backspace back");
    EXPECT_EQ(texts[texts.size() - 2].y, 48 + 14 * 11);
    EXPECT_EQ(texts.back().text, "Thrust or Back to return");
    EXPECT_EQ(texts.back().x, 100);
    EXPECT_EQ(texts.back().y, 48 + 14 * 12);

    // A desktop pad, and a controls file's map.
    SetDefaultControls(true);
    texts = ControlsScreenTexts();
    // The index is 3 * row + column, with the heading as row 0. Row 1 is thrust, 2 turn left, 8
    // pause, 9 volume and 10 next tune; column 1 is the keyboard and column 2 the button.
    EXPECT_EQ(texts[3 * 1 + 2].text, "0");
    EXPECT_EQ(texts[3 * 2 + 2].text, "Pad");
    EXPECT_EQ(texts[3 * 8 + 2].text, "6, 7");
    EXPECT_EQ(texts[3 * 9 + 2].text, "5, 4");
    std::string messages;
    ASSERT_EQ(ApplyControlsText("thrust w joy3\nvolume_up =\nvolume_down - joy9\n", "t", &messages), 0);
    texts = ControlsScreenTexts();
    EXPECT_EQ(texts[3 * 1 + 1].text, "W");
    EXPECT_EQ(texts[3 * 1 + 2].text, "3");
    // Here "-" is the minus key bound to volume down. In the button column below it means that
    // volume up has no button, since its line names none.
    EXPECT_EQ(texts[3 * 9 + 1].text, "=, -");
    EXPECT_EQ(texts[3 * 9 + 2].text, "-, 9");
    EXPECT_EQ(texts[3 * 10 + 1].text, "= + -");
    // The next tune needs both volume controls at once. With no button for volume up there is no
    // pair to show, although volume down has button 9.
    EXPECT_EQ(texts[3 * 10 + 2].text, "-");
}

TEST_F(MenuScreens, ControlsTableFitsWithoutOverlaps) {
    if (!gameFont_.ok()) GTEST_SKIP() << "run tree not staged";
    testing_support::VideoSystem video;
    // The console's map, a desktop pad's, and a long list that must be cut.
    const char* const maps[] = {"", "", "fine z left_shift backspace right_shift right_ctrl joy1 joy2 joy3 joy4 joy5\n"};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        // Sets the defaults again for each map, so that nothing bound in an earlier round remains.
        SetDefaultControls(m != 0);
        std::string messages;
        ApplyControlsText(maps[m], "t", &messages);
        std::vector<ControlsText> texts = ControlsScreenTexts();
        struct Box {
            int x0, y0, x1, y1;
            std::string text;
        };
        std::vector<Box> boxes;
        for (const ControlsText& t : texts) {
            int w = 0, h = 0;
            TTF_SizeText(font, t.text.c_str(), &w, &h);
            EXPECT_GE(t.x, 0) << t.text;
            EXPECT_LE(t.x + w, 320) << t.text;
            EXPECT_GE(t.y, 48) << t.text;
            EXPECT_EQ((t.y - 48) % 14, 0) << t.text;
            EXPECT_LE(t.y + h, 240) << t.text;
            // The box is as wide as the measured text but 14 high, the row spacing, instead of the
            // font's height. Texts in neighbouring rows then touch without counting as an overlap.
            boxes.push_back({t.x, t.y, t.x + w, t.y + 14, t.text});
        }
        if (m == 2) {
            // Row 4 is fine turning and column 1 its keys, the list made too long on purpose. The
            // dots show that it was shortened, not merely that it happened to fit.
            EXPECT_NE(texts[3 * 4 + 1].text.find("..."), std::string::npos) << texts[3 * 4 + 1].text;
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                // Texts in the same row need a gap of at least 4 pixels. Between the columns at 8
                // and 112 that allows a width of 100: 8 + 100 + 4 = 112.
                bool apart = a.x1 + 4 <= b.x0 || b.x1 + 4 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                EXPECT_TRUE(apart) << a.text << " / " << b.text;
            }
    }

    // Drawn as laid out, under its title, with no star.
    SetDefaultControls(false);
    enter(STATE_CONTROLS, 0);
    HostDrawMenu();
    drawTitle(expected_, "Controls", 20, 0, 0, 0);
    for (const ControlsText& t : ControlsScreenTexts())
        drawText(expected_, t.text.c_str(), (int16_t)t.x, (int16_t)t.y, 0, 0, 0);
    // Compares the whole screen instead of calling check(), because the first column starts at x =
    // 8, inside the strip that check() keeps for the star.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(px(screen_.surface, x, y), px(expected_, x, y)) << x << "," << y;
    EXPECT_EQ(nGrain, 0);
}

}  // namespace
