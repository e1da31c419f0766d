// Where the game's files live.
//
// From a checkout the game runs in one folder (build/data) that holds both
// the data it reads and the files it writes.  Installed, the data sits
// read-only under PREFIX/share/velkaris (PREFIX/share/games/velkaris in
// the Debian packages) and the game runs in the player's
// own folder, where it writes its settings, replays and high scores; every
// read of the data then goes through DataPath.
#pragma once

#include <string>

// Makes DataPath resolve relative names against dir; "" (the default) keeps
// them relative to the working directory.
void SetDataDir(const std::string& dir);
const std::string& DataDir();

// The path to open for the data file `name` ("Images/Title.bmp").  Without a
// data folder, or for an absolute name, that is `name` itself.  The result
// stays valid until the fourth call after this one.
const char* DataPath(const char* name);

// The data folder of an installed game whose program is `exe`
// (PREFIX/bin/velkaris gives PREFIX/share/velkaris, and the Debian
// packages' PREFIX/games/velkaris gives PREFIX/share/games/velkaris), or ""
// when there is none, as for the program in a build tree.
std::string InstalledDataDir(const std::string& exe);

// The player's folder: $XDG_DATA_HOME/velkaris, or ~/.local/share/velkaris
// when XDG_DATA_HOME is unset, empty or not absolute.  ~ is $HOME or, when
// HOME is unset or empty, `account_home` (the account's home folder in the
// password database).  Any argument may be null.  "" when none gives an
// absolute folder, with the reason in *why when that is given.
std::string PlayerDir(const char* xdg_data_home, const char* home, const char* account_home = nullptr,
                      std::string* why = nullptr);

// Creates `dir` and any missing parents (mode 0700).  True when it exists
// as a folder afterwards.
bool MakeDirs(const std::string& dir);
