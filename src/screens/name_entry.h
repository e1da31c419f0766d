// The name-entry screen: an on-screen keyboard of 30 keys with a red square
// cursor, on which the player types the name stored with every replay.
// Opened from the options menu, or by a game that enters its table while the
// player has no name ("New High Score!").
#pragma once

#include <cstdint>

struct SDL_Surface;

// One key: its character (only the low byte is used) and its cell's offset
// from the keyboard's top-left corner.
struct KeyboardKey {
    int32_t character;
    int32_t x, y;
};

constexpr int kKeyboardKeys = 30;   // 3 rows of 10, numbered row by row
constexpr int kKeyDelete = 28;      // a picture key: removes the last letter
constexpr int kKeyOK = 29;          // a picture key: back to the options
constexpr int kKeyboardX = 80;      // the keyboard's top-left corner on the screen
constexpr int kKeyboardY = 160;
constexpr int kKeyCellSize = 16;
constexpr int kMaxNameLength = 8;

extern const KeyboardKey EnterKeyboard[kKeyboardKeys];

// Letters typed since the screen was entered (0..8) and the key under the
// cursor (0..29).
extern int nameLength;
extern int CurrentLetter;
// The delete and OK key pictures, or null when they could not be loaded.
extern SDL_Surface* KeybackSurface;
extern SDL_Surface* KeyOKSurface;

// Loads the two key pictures with white as their transparent colour
// (start-up) and frees them (shutdown).  A picture that does not load stays
// null; its key still works.
void LoadKeyboardPictures();
void FreeKeyboardPictures();

// The logic branch of STATE_ENTER_NAME: moves the cursor, types, deletes,
// and leaves for the options menu (OK) or the main menu (back); opened by a
// finished game for its nameless player (ship/rules.h), OK or back finishes
// that game and shows its table instead.
void HostNameEntryStep();
// With the desktop's conventions the keyboard also takes typing: letters,
// '-' and the space go in, Backspace takes back, Return or the keypad's
// Enter is OK, Escape leaves.  Called as the screen opens: keys held then
// type nothing until let go and pressed again.
void NameEntryForgetKeys();
// Draws the title, the name, the keys and the cursor into screenBufferH.
void HostDrawNameEntry();
