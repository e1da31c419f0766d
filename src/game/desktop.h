// What the velkaris program itself adds around the game on a desktop: its
// command line, the desktop settings file, finding the install and the
// player's folder, and making sure a display is there.
#pragma once

#include <string>

#include "core/display.h"

// The desktop settings file, beside Velkaris.cfg in the player's folder.
extern const char* const kDesktopSettingsFile;

// Reads "scale N" and "fullscreen 0|1" lines into `choice`; a missing file,
// unknown lines and bad values leave it as it was.
void LoadDesktopSettings(const char* path, DisplayChoice* choice);
bool SaveDesktopSettings(const char* path, const DisplayChoice& choice);

// Applies "--scale N" (0: the largest that fits), "--fullscreen" and
// "--window" to `choice`.  False with a message for anything else; `help`
// is set for --help.
bool ParseGameArgs(int argc, char** argv, DisplayChoice* choice, bool* help, std::string* error);
extern const char* const kGameUsage;

// Whether SDL will find a display to draw on: a player's own SDL_VIDEODRIVER
// is taken at its word; otherwise an X server that answers at DISPLAY, or
// the console's frame buffer.  Without one SDL 1.2 would draw the game as
// letters in the terminal.  `why` says what is missing.  The display found
// becomes SDL's only choice (SDL_VIDEODRIVER is set to x11 or fbcon), so a
// connection that fails afterwards fails to open, never to the terminal.
bool DisplayAvailable(std::string* why);

// Moves an installed game into the player's folder, created on first run,
// and points its data reads at the install.  A game outside an install
// stays in the folder it was started in.  False with a message when the
// player's folder cannot be made.
bool EnterPlayerFolder(std::string* error);

// Shows `text` (lines separated by '\n') in a small window until a key is
// pressed, the window is closed or `ms` milliseconds have passed: for a
// player who started the game from a menu and sees no terminal.  Does
// nothing without a display, or under SDL's dummy driver.
void ShowMessageWindow(const char* text, unsigned ms);
