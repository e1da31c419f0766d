// Drawing of the menu screens: a centred title, the rows, their values and
// hints, all in black, and on the screens with a cursor a spinning star
// beside the selected row that sheds a spark every frame.  Everything is
// drawn anew each frame from the globals the menu logic keeps.
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/text.h"
#include "gfx/vector_ship.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "screens/controls.h"
#include "screens/menus.h"
#include "screens/name_entry.h"

namespace {

constexpr int kTitleY = 20;
constexpr int kRowX = 100;
constexpr int kRowY = 48;
constexpr int kRowStep = 14;
constexpr int kValueX = 245;
constexpr int kRowLength = 30;
// With headed columns the table's title stands higher, to leave the
// headings a line of their own above the rows.
constexpr int kHeadedTitleY = 12;
// How To Play's longer lines on a desktop start further left.
constexpr int kHowToX = 70;
constexpr int kHeadingY = 32;

const char kMainMenuRows[8][kRowLength] = {
    "Start Game", "Options", "Controls", "High Scores", "Replay Game", "Credits", "How To Play", "Exit",
};
const char kOptionsRows[6][kRowLength] = {
    "Skill Level", "SFX Vol", "Music", "Record Game:", "Change Name:", "Back",
};
const char kStartRows[4][kRowLength] = {"Classic", "Arcade", "Adrenaline", "Back"};
const char kStartHints[4][kRowLength] = {"1 Life only", "3 Lives", "3 Lives, Thrust on", ""};
const char kCreditsRows[8][kRowLength] = {
    "Code: the Velkaris team",
    " ",
    "Art, music and sounds: made",
    "by our own generator tools",
    "Font: Liberation Sans Narrow",
    "Bold, GPL-2 + font exception",
    " ",
    "Thanks to everyone who plays!",
};
const char kHowToPlayRows[10][kRowLength] = {
    "Your goal is to fly",  "your ship as high as", "possible.",           " ",
    "Your only weapon is",  "the thrust from your", "engines which will",  "erode the landscape.",
    " ",                    "Good Luck!",
};
const char* const kTableTitles[6] = {
    "Classic Easy", "Classic Hard", "Arcade Easy", "Arcade Hard", "Adrenaline Easy", "Adrenaline Hard",
};

const char kVersionNotice[] = "Velkaris " VELKARIS_VERSION;

int row_y(int row) { return kRowY + kRowStep * row; }

void text(const char* s, int x, int y) {
    drawText(screenBufferH, s, (int16_t)x, (int16_t)y, 0, 0, 0);
}

// A player's name stands at x, unless its last letters would be cut off at
// the right edge: then it ends at the edge instead.  Names of eight wide
// letters are wider than the room the table leaves them.
void name_text(const char* s, int x, int y, uint8_t red = 0) {
    int w = 0, h = 0;
    if (font && TTF_SizeText(font, s, &w, &h) == 0 && x + w > screenWidth) x = screenWidth - w;
    drawText(screenBufferH, s, (int16_t)x, (int16_t)y, red, 0, 0);
}

void title(const char* s) { drawTitle(screenBufferH, s, kTitleY, 0, 0, 0); }

template <int N>
void rows(const char (&table)[N][kRowLength]) {
    for (int i = 0; i < N; ++i) text(table[i], kRowX, row_y(i));
}

// The star beside the selected row, and its spark.
void highlight() {
    int y = 55 + kRowStep * CurrentMenuSelection;
    HostDrawMenuStar(y);
    int ramp = Prange2(0, 7);
    Start_Particle_Explosion(PK_FLICKER, ramp, 10, 80, y, 1, 1, 1);
}

void draw_main_menu() {
    char buf[32];
    title("Main Menu");
    rows(kMainMenuRows);
    std::snprintf(buf, sizeof buf, "Slot %d", PlaybackSlot);
    text(buf, kValueX, row_y(4));
    text(kVersionNotice, kRowX, screenHeight - 14);
}

void draw_start_menu() {
    title("Start Game Menu");
    rows(kStartRows);
    if (CurrentMenuSelection >= 0 && CurrentMenuSelection < 4) text(kStartHints[CurrentMenuSelection], kRowX, 146);
}

void draw_options() {
    char buf[32];
    const GlobalStateRecord& gs = GlobalState;
    title("Options Menu");
    rows(kOptionsRows);
    text(gs.skillLevel == 0 ? "Easy" : "Hard", kValueX, row_y(0));
    // The desktop and the browser show the volumes as percentages.
    if (hostDesktopConventions)
        std::snprintf(buf, sizeof buf, "%d%%", VolumePercent(gs.sfxVolume));
    else
        std::snprintf(buf, sizeof buf, "%d", gs.sfxVolume);
    text(buf, kValueX, row_y(1));
    if (hostDesktopConventions)
        std::snprintf(buf, sizeof buf, "%d%%", VolumePercent(gs.musicVolume));
    else
        std::snprintf(buf, sizeof buf, "%d", gs.musicVolume);
    text(buf, kValueX, row_y(2));
    std::snprintf(buf, sizeof buf, "Slot %d", gs.recordSlot);
    text(buf, kValueX, row_y(3));
    name_text(gs.playerName, kValueX, row_y(4));
}

void draw_high_scores() {
    char buf[32];
    if (HighScoreScreenNum >= 0 && HighScoreScreenNum < 6) {
        std::snprintf(buf, sizeof buf, "%s High Scores", kTableTitles[HighScoreScreenNum]);
        drawTitle(screenBufferH, buf, hostDesktopConventions ? kHeadedTitleY : kTitleY, 0, 0, 0);
    }
    // On a desktop and in the browser the columns are headed, and an empty
    // place is drawn empty rather than as zeros and "EMPTY".
    const bool desktop = hostDesktopConventions;
    if (desktop) {
        text("Score", kRowX, kHeadingY);
        text("Height", 150, kHeadingY);
        text("Name", 250, kHeadingY);
    }
    for (int i = 0; i < kHiScoreRows; ++i) {
        const HiScoreRow& e = HiScoreTable[i];
        if (desktop && e.empty) continue;
        // The entry the last game made stands out in red, "New" beside it.
        const bool fresh = HiNewEntryTable == HighScoreScreenNum && HiNewEntryRow == i;
        const uint8_t red = fresh ? 176 : 0;
        if (fresh) drawText(screenBufferH, "New", 40, (int16_t)row_y(i), red, 0, 0);
        // The score is unsigned but shown through a signed format, like the
        // HUD's.
        std::snprintf(buf, sizeof buf, "%05d", (int)e.score);
        drawText(screenBufferH, buf, kRowX, (int16_t)row_y(i), red, 0, 0);
        std::snprintf(buf, sizeof buf, "%05d", (int)e.height);
        drawText(screenBufferH, buf, 150, (int16_t)row_y(i), red, 0, 0);
        name_text(e.name, 250, row_y(i), red);
    }
    text("Back", kRowX, row_y(6));
    text("Left/Right for more", kRowX, row_y(8));
}

}  // namespace

void HostDrawMenu() {
    switch (CurrentGameMenu) {
        case STATE_MAIN_MENU:
            draw_main_menu();
            highlight();
            break;
        case STATE_START_MENU:
            draw_start_menu();
            highlight();
            break;
        case STATE_OPTIONS_MENU:
            draw_options();
            highlight();
            break;
        case STATE_CONTROLS:
            HostDrawControls();
            break;
        case STATE_CREDITS:
            title("Credits");
            rows(kCreditsRows);
            break;
        case STATE_HOW_TO_PLAY:
            title("How to play");
            if (hostDesktopConventions) {
                // The keys of the map in force and the clock, which the
                // console's three sentences leave out.
                const std::vector<std::string> lines = HowToPlayLines();
                for (size_t i = 0; i < lines.size(); ++i) text(lines[i].c_str(), kHowToX, row_y((int)i));
            } else {
                rows(kHowToPlayRows);
            }
            break;
        case STATE_ENTER_NAME:
            HostDrawNameEntry();
            break;
        case STATE_HIGH_SCORES:
            draw_high_scores();
            highlight();
            break;
        default:
            break;
    }
}
