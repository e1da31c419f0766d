#include "screens/overlays.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <string>

#include "audio/sound.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/patch_cache.h"
#include "gfx/text.h"
#include "gfx/vector_ship.h"
#include "playfield/background.h"
#include "records/replay.h"
#include "screens/controls.h"
#include "ship/control_map.h"
#include "ship/input.h"
#include "ship/rules.h"

int pauseLatch = 0;

namespace {

constexpr int kPauseRows = 4;
const char kPauseMenuRows[kPauseRows][30] = {"Resume", "Change Music", "Main Menu", "Quit"};

enum { ROW_RESUME = 0, ROW_CHANGE_MUSIC = 1, ROW_MAIN_MENU = 2, ROW_QUIT = 3 };

// Overlay text is black: pixel value 0 in the screen's colours.  It stands
// over the level pictures, some of them dark, so it is drawn with a light
// outline.
SDL_Color overlay_colour() {
    fontColor = 0;
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(fontColor, screenBufferH->format, &r, &g, &b);
    return SDL_Color{r, g, b, 0};
}

// Ends the game from the pause menu.  A recorded game's file is deleted, so
// an abandoned game never reaches the replay slot or the high score table.
// (A playback cannot be paused; should one be, it ends here as it does
// everywhere else.)
void abandon_game() {
    if (GlobalState.playMode == 1) HostAbandonRecording();
    if (GlobalState.playMode == 2) {
        HostEndPlayback();
        GlobalState.playMode = 1;
    }
    if (GameState == STATE_PLAYING) {
        // The game-over screen follows and leads on to the menus.
        GameState = STATE_GAME_OVER;
        CurrentGameMenu = STATE_MAIN_MENU;
        paused = 0;
    } else {
        // Paused in the very frame the ship was destroyed: straight to the
        // main menu, over the menu picture like every way into the menus
        // (the level picture would hide the black menu text).
        CurrentGameMenu = STATE_MAIN_MENU;
        paused = 0;
        GameState = STATE_MAIN_MENU;
        ChangeBackground(1);
    }
    CurrentMenuSelection = 0;
    // The press that chose "Main Menu" is still held in the next frames; it
    // must not also end the game-over screen or choose a main-menu row.
    inputLatch = 1;
    HoststopMusic();
}

void confirm_row() {
    pauseLatch = 1;
    switch (CurrentMenuSelection) {
        case ROW_RESUME:
            CurrentMenuSelection = 0;
            paused = 0;
            break;
        case ROW_CHANGE_MUSIC:
            HostplayMusic();
            break;
        case ROW_MAIN_MENU:
            abandon_game();
            break;
        case ROW_QUIT:
            quit = 1;
            break;
        default:
            break;
    }
}

}  // namespace

void game_pause_update() {
    SampleActions(true);
    if ((actionFire || actionMenuConfirm) && !pauseLatch) {
        confirm_row();
    } else if (actionMenuBack && !pauseLatch) {
        // Escape resumes, as the Resume row does.
        pauseLatch = 1;
        CurrentMenuSelection = 0;
        paused = 0;
    } else if (actionUp && !pauseLatch) {
        if (--CurrentMenuSelection < 0) CurrentMenuSelection = kPauseRows - 1;
        pauseLatch = 1;
    } else if (actionDown && !pauseLatch) {
        if (++CurrentMenuSelection > kPauseRows - 1) CurrentMenuSelection = 0;
        pauseLatch = 1;
    } else if (!actionFire && !actionUp && !actionDown && !actionLeft && !actionRight && !actionBack &&
               !actionMenuConfirm && !actionMenuBack) {
        pauseLatch = 0;
    }
}

namespace {

// The pause menu's panel and texts, which stand still while the game under
// them does too: drawn once, then copied back frame after frame until the
// playfield under them, their colour, the font or the screen changes.  Rows
// 18 to 121 hold the panel (20 to 119) and every letter with its outline.
PatchCache pausePanelCache;
constexpr int kPausePatchTop = 18;
constexpr int kPausePatchRows = 104;

// The bytes of a step's inputs besides the pixels under it, for a PatchCache.
template <typename... T>
std::string patch_key(const T&... parts) {
    std::string key;
    (key.append((const char*)&parts, sizeof parts), ...);
    return key;
}

// What the pause panel's picture depends on besides the playfield under it.
std::string pause_panel_key(const SDL_Color& c) {
    const SDL_PixelFormat* f = screenBufferH->format;
    return patch_key(c.r, c.g, c.b, font, pausePanelSurface, f->Rmask, f->Gmask, f->Bmask, screenWidth,
                     screenHeight);
}

// The replay banner's two lines, each over the rows its letters and their
// outline can reach: while the playfield under a line stands still (the
// ship hovering, a level picture that does not scroll), the line is
// copied back rather than blended again.
PatchCache bannerCaches[2];

void draw_banner_line(PatchCache* cache, const char* text, int16_t y, const SDL_Color& c) {
    const int top = y - 1 > 0 ? y - 1 : 0;
    const int bottom = y + TTF_FontHeight(font) + 1;
    cache->Draw(screenBufferH, top, bottom - top, patch_key(c.r, c.g, c.b, font, y) + text,
                [&] { drawTextOutlined(screenBufferH, text, 0, y, c.r, c.g, c.b); });
}

}  // namespace

void HostDrawGameMenu(int, int, int, int) {
    if (!screenBufferH) return;
    SDL_Color c = overlay_colour();
    pausePanelCache.Draw(screenBufferH, kPausePatchTop, kPausePatchRows, pause_panel_key(c), [&c] {
        SDL_Rect panel = {0, 0, 200, 100};
        alpha_block_draw(pausePanelSurface, (int16_t)(screenWidth / 2 - 100), 20, screenBufferH, screenWidth,
                         screenHeight, 12, panel, 200, 100, 128);
        drawTitleOutlined(screenBufferH, "Game Paused", 20, c.r, c.g, c.b);
        for (int i = 0; i < kPauseRows; ++i)
            drawTextOutlined(screenBufferH, kPauseMenuRows[i], 100, (int16_t)(48 + 14 * i), c.r, c.g, c.b);
    });
    HostDrawMenuStar(CurrentMenuSelection * 14 + 55);
}

void ReplayBannerLine(int gameMode, int skillLevel, char out[kReplayBannerSize]) {
    const char* mode = gameMode == 1 ? "Classic " : gameMode == 2 ? "Arcade " : gameMode == 3 ? "Adrenaline " : "";
    std::snprintf(out, kReplayBannerSize, "%s%s", mode, skillLevel == 0 ? "Easy" : "HARD");
}

void ReplayExitLine(char out[kReplayBannerSize]) {
    // On a desktop or in a browser the first keyboard key of the back
    // action that is not also a menu confirm key (Escape by default); a
    // back action with no such key names the pad's Back button.  The
    // console ends a playback with its Select button.
    std::string key = "Select";
    if (ControlPadDirections) {
        key = "Back button";
        const ControlBinding& b = ControlMap[CONTROL_BACK];
        for (int i = 0; i < b.keyCount; ++i) {
            bool confirm = false;
            for (int k : kMenuConfirmKeys) confirm = confirm || b.keys[i] == k;
            if (!confirm) {
                key = KeyLabel(b.keys[i]) + " key";
                break;
            }
        }
    } else {
        key += " key";
    }
    std::snprintf(out, kReplayBannerSize, "Replay - %s to exit", key.c_str());
}

void HostDrawReplay() {
    if (!screenBufferH) return;
    SDL_Color c = overlay_colour();
    char exit_line[kReplayBannerSize];
    ReplayExitLine(exit_line);
    char line[kReplayBannerSize];
    ReplayBannerLine(GlobalState.gameMode, GlobalState.skillLevel, line);
    if (!font) return;
    draw_banner_line(&bannerCaches[0], exit_line, 0, c);
    draw_banner_line(&bannerCaches[1], line, (int16_t)(screenHeight - 28), c);
}

void ReplayBannerPatchCounts(uint64_t* reused, uint64_t* drawn) {
    *reused = bannerCaches[0].reused() + bannerCaches[1].reused();
    *drawn = bannerCaches[0].drawn() + bannerCaches[1].drawn();
}

void HostDrawKeyHint() {
    if (keyHintFrames <= 0 || GlobalState.playMode == 2) return;
    if (!paused) --keyHintFrames;
    if (!font || !screenBufferH) return;
    SDL_Color c = overlay_colour();
    const std::string hint = KeyHintLine();
    int w = 0;
    TTF_SizeText(font, hint.c_str(), &w, nullptr);
    drawTextOutlined(screenBufferH, hint.c_str(), (int16_t)(screenWidth / 2 - w / 2), 2, c.r, c.g, c.b);
}

void HostDrawGameOver() {
    if (!font || !screenBufferH) return;
    SDL_Color c = overlay_colour();
    const char* text = "GAME OVER";
    int w = 0, h = 0;
    TTF_SizeText(font, text, &w, &h);
    drawTextOutlined(screenBufferH, text, (int16_t)(screenWidth / 2 - w / 2), (int16_t)(screenHeight / 2 - h / 2),
                     c.r, c.g, c.b);
    // A live game whose replay was lost (a full disk, say) is not in the
    // slot nor in any table: the player is told so, not left to wonder.
    if (GlobalState.playMode != 1 || !HostRecordingFailed()) return;
    const char* lost = "The replay could not be saved";
    int lw = 0;
    TTF_SizeText(font, lost, &lw, nullptr);
    drawTextOutlined(screenBufferH, lost, (int16_t)(screenWidth / 2 - lw / 2), (int16_t)(screenHeight / 2 + h),
                     c.r, c.g, c.b);
}
