// Level scripts: small text files in bscript/ that name a background picture
// and the colour sets the terrain and the ship are drawn in.
#pragma once

#include <cstdint>

constexpr int kMaxScripts = 64;
constexpr int kScriptNameSize = 256;

// "bscript/<name>" of every script found at start-up, in directory order.
extern char snames[kMaxScripts][kScriptNameSize];
extern int32_t NumBackLevels;

struct LevelScript {
    char backgroundFile[256];  // picture name, relative to Images/
    int32_t numColourPairs;
    uint16_t* edgeColours;     // numColourPairs outline colours (screen format)
    uint16_t* fillColours;     // numColourPairs interior colours
    int32_t numShipColours;
    uint16_t* shipColourList;  // numShipColours ship colours
};

// The one loaded script.
extern LevelScript ObjBack;

// Lists the .lev files of bscript/ (at most 64).
void loadScripts();

// Loads one script into ObjBack; prints progress and errors on standard
// output.  Returns 1 when loaded, 0 on failure.  After a failure the colour
// counts say how many complete entries were read.
int loadscript_background(const char* path);

// Releases the colour lists of ObjBack and sets both counts to 0.
void FreeLevelScript();
