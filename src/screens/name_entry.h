// The name-entry screen: an on-screen keyboard of 30 keys with a red square
// cursor, on which the player types the name stored with every replay.
#pragma once

#include <cstdint>

struct SDL_Surface;

// Letters typed since the screen was entered (0..8) and the key under the
// cursor (0..29).
extern int nameLength;
extern int CurrentLetter;
// The delete and OK key pictures, or null when they could not be loaded.
extern SDL_Surface* KeybackSurface;
extern SDL_Surface* KeyOKSurface;

// Loads the two key pictures (start-up) and frees them (shutdown).
void LoadKeyboardPictures();
void FreeKeyboardPictures();

// The logic branch of STATE_ENTER_NAME.
void HostNameEntryStep();
// Draws the title, the name, the keys and the cursor.
void HostDrawNameEntry();
