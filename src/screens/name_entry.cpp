#include "screens/name_entry.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/platform.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/polygon.h"
#include "gfx/text.h"
#include "playfield/background.h"
#include "ship/control_map.h"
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

// Typing on a keyboard (the desktop's and the browser's convention): the
// keys of the characters the grid offers, each acting once per press.
namespace {

struct TypedKey {
    int key;
    char character;
};

// The letters, the hyphen (main and keypad) and the space.
std::vector<TypedKey> typed_keys() {
    std::vector<TypedKey> keys;
    for (int k = SDLK_a; k <= SDLK_z; ++k) keys.push_back({k, (char)('A' + (k - SDLK_a))});
    keys.push_back({SDLK_MINUS, '-'});
    keys.push_back({SDLK_KP_MINUS, '-'});
    keys.push_back({SDLK_SPACE, ' '});
    return keys;
}

const std::vector<TypedKey> kTypedKeys = typed_keys();
std::vector<uint8_t> typedHeld(kTypedKeys.size(), 1);
bool returnHeld = true;

// The characters whose keys went down since the last frame, in key order,
// and whether Return or the keypad's Enter did.  Keys held when the screen
// opens count only once let go and pressed again.
std::string newly_typed(const uint8_t* keys, bool* ok_pressed) {
    std::string typed;
    for (size_t i = 0; i < kTypedKeys.size(); ++i) {
        const uint8_t down = keys[kTypedKeys[i].key] ? 1 : 0;
        if (down && !typedHeld[i]) typed += kTypedKeys[i].character;
        typedHeld[i] = down;
    }
    const bool ret = keys[SDLK_RETURN] || keys[SDLK_KP_ENTER];
    *ok_pressed = ret && !returnHeld;
    returnHeld = ret;
    return typed;
}

}  // namespace

void NameEntryForgetKeys() {
    std::fill(typedHeld.begin(), typedHeld.end(), 1);
    returnHeld = true;
}

// The arrows move the grid's cursor.  It stops at the keyboard's edges; a
// press there does nothing and leaves the latch clear.
static void move_cursor() {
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
}

// A frame of the keyboard with typing: typed characters go in, Backspace
// takes the last one back, Return or Enter is OK and Escape leaves; the
// arrows move the grid's cursor and the pad's buttons press its keys, as
// on the console.  Keyboard keys of the actions (X, Tab, Space...) only
// type or do nothing here.
static void typing_step(const std::string& typed, bool ok_pressed) {
    static uint8_t noKeys[SDLK_LAST];
    const uint32_t padHeld = ControlsHeld(noKeys, Host_JoyButtons());
    const int padFire = (padHeld >> CONTROL_THRUST) & 1;
    const int padBack = (padHeld >> CONTROL_BACK) & 1;
    if (ok_pressed) {
        press_key(kKeyOK);
        return;
    }
    for (char c : typed) {
        if (nameLength >= kMaxNameLength) break;
        GlobalState.playerName[nameLength] = c;
        ++nameLength;
        GlobalState.playerName[nameLength] = 0;
    }
    if (actionMenuErase && !inputLatch) {
        press_key(kKeyDelete);
        inputLatch = 1;
    } else if ((actionMenuBack || padBack) && !actionMenuErase && !inputLatch) {
        leave(STATE_MAIN_MENU);
        return;
    }
    move_cursor();
    if (padFire && !inputLatch) {
        press_key(CurrentLetter);
    } else if (!actionUp && !actionDown && !padFire && !actionLeft && !actionRight && !padBack && !actionMenuBack &&
               !actionMenuErase) {
        inputLatch = 0;
    }
}

void HostNameEntryStep() {
    if (HostGameAwaitingName() != setUpForTable) {
        // A finished game asks for the name: typing starts afresh.
        setUpForTable = HostGameAwaitingName();
        if (setUpForTable) {
            nameLength = 0;
            CurrentLetter = 0;
            NameEntryForgetKeys();
        }
    }
    bool ok_pressed = false;
    const std::string typed = hostDesktopConventions ? newly_typed(Host_KeyState(), &ok_pressed) : std::string();
    // The keyboard of a new high score holds (ship/input.h).
    if (ResultHeld()) return;
    if (hostDesktopConventions) {
        typing_step(typed, ok_pressed);
        return;
    }
    // Escape is a back action too, and Return, Enter and Space press the key
    // under the cursor as fire does; Backspace takes back the last letter as
    // the delete key does, rather than leave.
    if (actionMenuErase && !inputLatch) {
        press_key(kKeyDelete);
        inputLatch = 1;
    } else if (MenuBackHeld() && !actionMenuErase && !inputLatch) {
        leave(STATE_MAIN_MENU);
    }

    move_cursor();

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
    if (hostDesktopConventions)
        drawText(screenBufferH, "Type it, then Return", 84, 48, 0, 0, 0);
    else if (forTable)
        drawText(screenBufferH, "Your name, then the OK key", 84, 48, 0, 0, 0);
    drawText(screenBufferH, GlobalState.playerName, 120, 76, 0, 0, 0);
    draw_key_labels();
    draw_key_picture(KeybackSurface, kKeyDelete);
    draw_key_picture(KeyOKSurface, kKeyOK);
    // The OK key's picture says little by itself: its name beside it.
    if (hostDesktopConventions)
        drawText(screenBufferH, "OK", (int16_t)(kKeyboardX + EnterKeyboard[kKeyOK].x + kKeyCellSize + 4),
                 (int16_t)(kKeyboardY + EnterKeyboard[kKeyOK].y + 1), 0, 0, 0);
    draw_cursor();
}
