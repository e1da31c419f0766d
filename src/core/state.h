// The running game's record and the settings file that stores it.
//
// GlobalState holds the current game (score, level, lives, time), the
// player's settings (volumes, skill, name, replay slot) and the physics
// parameters that a replay carries.  The settings file Velkaris.cfg is these
// 132 bytes, little-endian, with no header: it is read whole at start-up and
// written whole at shutdown.
#pragma once

#include <cstdint>

struct GlobalStateRecord {
    int32_t linesClimbed;      // terrain lines scrolled this game
    int32_t level;             // current level, 1 at game start
    int32_t timeLeft;          // seconds left on the level timer
    int32_t lives;             // lives left
    uint8_t reserved16[16];    // unused; loaded and saved unchanged
    uint32_t score;
    int32_t gameMode;          // 1 Classic, 2 Arcade, 3 Adrenaline
    uint16_t thrustColourRange; // particle ramp 0..7 of the thrust spray
    int16_t shipColour;        // screen pixel value of the ship outline
    int32_t skillLevel;        // 0 Easy, 1 Hard
    int16_t sfxVolume;         // 0..128
    int16_t musicVolume;       // 0..128
    int32_t playMode;          // 1 live recorded, 2 playback, 0 live unrecorded
    int32_t recordSlot;        // replay slot 0..9 for live games
    int32_t maxSpeed;          // 16.16 speed limit of the ship
    char playerName[12];       // NUL-terminated, at most 8 characters
    int32_t particleGravityX;  // 16.16 per frame per frame
    int32_t particleGravityY;
    int32_t shipGravityX;
    int32_t shipGravityY;
    uint8_t reserved92[28];    // unused; loaded and saved unchanged
    int32_t reserved120;       // unused by play; travels with replays
    int32_t specialMode;       // 2: the special weapon can fire
    int32_t specialCharges;    // special shots left
};

constexpr int kSettingsSize = 132;
static_assert(sizeof(GlobalStateRecord) == kSettingsSize, "settings record must stay 132 bytes");

extern GlobalStateRecord GlobalState;

// Screens and states of the frame loop.
enum {
    STATE_TITLE = 1,
    STATE_PLAYING = 2,
    STATE_GAME_OVER = 3,
    STATE_LIFE_LOST = 6,
    STATE_STARTING = 8,
    STATE_MAIN_MENU = 9,
    STATE_START_MENU = 10,
    STATE_OPTIONS_MENU = 11,
    STATE_CONTROLS = 12,
    STATE_CREDITS = 13,
    STATE_HOW_TO_PLAY = 14,
    STATE_ENTER_NAME = 15,
    STATE_HIGH_SCORES = 16,
};

extern int GameState;

// The menu screen to draw; equals GameState while a menu is shown.
extern int CurrentGameMenu;
// The highlighted row of whichever menu is open (the pause menu included).
extern int CurrentMenuSelection;

// Frame-loop flags: quit ends the loop after the current frame; paused shows
// the pause menu instead of running the game's logic.
extern int quit;
extern int paused;

// The settings file in the working directory (the player's folder).
inline const char* const kSettingsFile = "Velkaris.cfg";

// Fills the record with the values a first start uses.
void Settings_Defaults(GlobalStateRecord* rec);

// Reads the record from path.  A missing file gives the defaults and returns
// 0; a short file fills the record as far as it goes (the rest stays 0).
// Loaded values are made safe to index with (see the .cpp).
int Settings_Load(GlobalStateRecord* rec, const char* path);

// Writes the 132 bytes to path through a temporary file, created new, that
// is synced and renamed over the old one (core/safe_file.h), so a crash or
// full disk never leaves a truncated settings file.  Returns 1 when
// written, 0 when not.
int Settings_Save(const GlobalStateRecord* rec, const char* path);

// The highest level a loaded settings file may carry; a higher one is taken
// as damage and set back to the default.  Far above any level a game reaches.
constexpr int kSettingsMaxLevel = 9999;

// Makes loaded values safe to use: the player's name is terminated within its
// 12 bytes, the thrust ramp lies in 0..7, and skill (0..1), volumes (0..128),
// record slot (0..9), game mode (0..3), play mode (0..2), special mode (0 or
// 2), special charges (0..3), lives (0..3) and level (0..kSettingsMaxLevel)
// outside their ranges are set back to their defaults.
void Settings_Sanitise(GlobalStateRecord* rec);
