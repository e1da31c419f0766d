#include "screens/name_entry.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <initializer_list>

#include "audio/sound.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/polygon.h"
#include "gfx/text.h"
#include "playfield/background.h"
#include "ship/input.h"
#include "ship/rules.h"

// The cells are laid out by hand and are not evenly spaced: the columns are
// 15, 16, 16, 16, 16, 16, 17, 16 and 16 apart, the rows 15 and 16.
const KeyboardKey EnterKeyboard[kKeyboardKeys] = {
    {'A', 0, 0},   {'B', 15, 0},  {'C', 31, 0},  {'D', 47, 0},  {'E', 63, 0},
    {'F', 79, 0},  {'G', 95, 0},  {'H', 112, 0}, {'I', 128, 0}, {'J', 144, 0},
    {'K', 0, 15},  {'L', 15, 15}, {'M', 31, 15}, {'N', 47, 15}, {'O', 63, 15},
    {'P', 79, 15}, {'Q', 95, 15}, {'R', 112, 15}, {'S', 128, 15}, {'T', 144, 15},
    {'U', 0, 31},  {'V', 15, 31}, {'W', 31, 31}, {'X', 47, 31}, {'Y', 63, 31},
    {'Z', 79, 31}, {'-', 95, 31}, {' ', 112, 31}, {'<', 128, 31}, {'>', 144, 31},
};

int nameLength = 0;
int CurrentLetter = 0;
SDL_Surface* KeybackSurface = nullptr;
SDL_Surface* KeyOKSurface = nullptr;

void LoadKeyboardPictures() {
    KeybackSurface = LoadDisplayPicture("Images/keyback.bmp");
    KeyOKSurface = LoadDisplayPicture("Images/keyok.bmp");
    if (!screenBufferH) return;
    // White is the see-through colour of both pictures.
    Uint32 white = SDL_MapRGB(screenBufferH->format, 255, 255, 255);
    for (SDL_Surface* picture : {KeybackSurface, KeyOKSurface})
        if (picture) SDL_SetColorKey(picture, SDL_SRCCOLORKEY | SDL_RLEACCEL, white);
}

void FreeKeyboardPictures() {
    if (KeybackSurface) SDL_FreeSurface(KeybackSurface);
    if (KeyOKSurface) SDL_FreeSurface(KeyOKSurface);
    KeybackSurface = nullptr;
    KeyOKSurface = nullptr;
}

// Leaves the keyboard for menu m; the press that did it stays latched.
static void switch_to_menu(int m) {
    CurrentGameMenu = m;
    GameState = m;
    CurrentMenuSelection = 0;
    inputLatch = 1;
    HostplayChunk(SND_CONFIRM);
}

static bool first_of_row(int k) { return k % 10 == 0; }
static bool last_of_row(int k) { return k % 10 == 9; }

// Whether the keyboard was set up for a finished game that enters its table
// while the player has no name (ship/rules.h), rather than opened by the
// options menu.
static bool setUpForTable = false;

// Leaves the keyboard: for a finished game, to its table with the name as
// it stands, saved at once as the options menu saves it when it is left;
// otherwise to `menu`.
static void leave(int menu) {
    if (!HostGameAwaitingName()) {
        switch_to_menu(menu);
        return;
    }
    Settings_Save(&GlobalState, kSettingsFile);
    HostFinishGame();
    HostplayChunk(SND_CONFIRM);
}

static void press_key(int k) {
    if (k == kKeyOK) {
        leave(STATE_OPTIONS_MENU);
    } else if (k == kKeyDelete) {
        // Only letters typed since the screen was entered can be taken back.
        if (nameLength > 0) {
            --nameLength;
            GlobalState.playerName[nameLength] = 0;
            GlobalState.playerName[nameLength + 1] = 0;
            inputLatch = 1;
        }
    } else if (nameLength < kMaxNameLength) {
        // Typing restarts at the first character, so the first key pressed
        // replaces the whole stored name.
        GlobalState.playerName[nameLength] = (char)(EnterKeyboard[k].character & 0xFF);
        ++nameLength;
        GlobalState.playerName[nameLength] = 0;
        inputLatch = 1;
    }
}

void HostNameEntryStep() {
    if (HostGameAwaitingName() != setUpForTable) {
        // A finished game asks for the name: typing starts afresh.
        setUpForTable = HostGameAwaitingName();
        if (setUpForTable) {
            nameLength = 0;
            CurrentLetter = 0;
        }
    }
    // The keyboard of a new high score holds (ship/input.h).
    if (ResultHeld()) return;
    // Escape is a back action too, and Return, Enter and Space press the key
    // under the cursor as fire does; Backspace takes back the last letter as
    // the delete key does, rather than leave.
    if (actionMenuErase && !inputLatch) {
        press_key(kKeyDelete);
        inputLatch = 1;
    } else if (MenuBackHeld() && !actionMenuErase && !inputLatch) {
        leave(STATE_MAIN_MENU);
    }

    // The cursor stops at the keyboard's edges; a press there does nothing
    // and leaves the latch clear.
    if (actionLeft && !inputLatch) {
        if (!first_of_row(CurrentLetter)) {
            --CurrentLetter;
            inputLatch = 1;
        }
    } else if (actionRight && !inputLatch) {
        if (!last_of_row(CurrentLetter)) {
            ++CurrentLetter;
            inputLatch = 1;
        }
    }

    if (actionDown && !inputLatch) {
        if (CurrentLetter < 20) {
            CurrentLetter += 10;
            inputLatch = 1;
        }
    } else if (actionUp && !inputLatch) {
        if (CurrentLetter >= 10) {
            CurrentLetter -= 10;
            inputLatch = 1;
        }
    }

    if (MenuConfirmHeld() && !inputLatch) {
        press_key(CurrentLetter);
    } else if (!actionUp && !actionDown && !actionFire && !actionLeft && !actionRight && !actionBack &&
               !actionMenuConfirm && !actionMenuBack) {
        inputLatch = 0;
    }
}

static void draw_key_labels() {
    if (!font) return;
    for (int k = 0; k < kKeyDelete; ++k) {
        const KeyboardKey& key = EnterKeyboard[k];
        char label[2] = {(char)(key.character & 0xFF), 0};
        int w = 0, h = 0;
        TTF_SizeText(font, label, &w, &h);
        // Centred in the cell, 2 pixels below its top.
        drawText(screenBufferH, label, (int16_t)(kKeyboardX + 8 + key.x - w / 2),
                 (int16_t)(kKeyboardY + 2 + key.y), 0, 0, 0);
    }
}

// The top-left cell-sized corner of a picture in key k's cell; nothing for a
// picture that did not load.
static void draw_key_picture(SDL_Surface* picture, int k) {
    if (!picture) return;
    SDL_Rect from = {0, 0, kKeyCellSize, kKeyCellSize};
    SDL_Rect to = {(Sint16)(kKeyboardX + EnterKeyboard[k].x), (Sint16)(kKeyboardY + EnterKeyboard[k].y), 0, 0};
    SDL_UpperBlit(picture, &from, screenBufferH, &to);
}

static void draw_cursor() {
    const KeyboardKey& key = EnterKeyboard[CurrentLetter];
    int x0 = kKeyboardX + key.x;
    int y0 = kKeyboardY + key.y;
    int x1 = x0 + kKeyCellSize;
    int y1 = y0 + kKeyCellSize;
    uint16_t red = (uint16_t)SDL_MapRGB(screenBufferH->format, 255, 0, 0);
    // The lines go straight into the pixels, so the screen is locked only
    // after every text has been blitted.
    SDL_LockSurface(screenBufferH);
    uint16_t* pixels = (uint16_t*)screenBufferH->pixels;
    Draw_Line16(x0, y0, x1, y0, red, pixels);
    Draw_Line16(x0, y1, x1, y1, red, pixels);
    Draw_Line16(x0, y0, x0, y1, red, pixels);
    Draw_Line16(x1, y0, x1, y1, red, pixels);
    SDL_UnlockSurface(screenBufferH);
}

void HostDrawNameEntry() {
    if (!screenBufferH) return;
    const bool forTable = HostGameAwaitingName();
    drawTitle(screenBufferH, forTable ? "New High Score!" : "Enter your Name", 20, 0, 0, 0);
    if (forTable) drawText(screenBufferH, "Your name, then the OK key", 84, 48, 0, 0, 0);
    drawText(screenBufferH, GlobalState.playerName, 120, 76, 0, 0, 0);
    draw_key_labels();
    draw_key_picture(KeybackSurface, kKeyDelete);
    draw_key_picture(KeyOKSurface, kKeyOK);
    draw_cursor();
}
