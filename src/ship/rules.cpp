#include "ship/rules.h"

#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "core/fixed.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "playfield/water.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/ship.h"

int gameOverTimer = 750;
int keyHintFrames = 0;

namespace {

const int kGameOverFrames = 750;

// A finished game waiting on the name keyboard for its player's name.
bool awaitingName = false;

// The high score table and row a playback returns to; -1: the main menu.
int playbackReturnTable = -1;
int playbackReturnRow = 0;

// With the desktop's conventions a game of 0 points is no high score: it
// takes no place in a table (its replay is kept in its slot all the same).
bool may_enter_table() {
    return !(hostDesktopConventions && GlobalState.score == 0);
}

// Whether the game just finished will enter its table, as CheckHighScore
// will decide once its replay is saved: a table with a free place (a rank
// without a whole entry) or an entry it beats.  Nothing is changed.
bool will_enter_table() {
    const GlobalStateRecord& g = GlobalState;
    if (g.gameMode < 1 || g.gameMode > 3 || g.skillLevel < 0 || g.skillLevel > 1 || HostRecordingFailed() ||
        !may_enter_table())
        return false;
    HighScoreScreenNum = (g.gameMode - 1) * 2 + g.skillLevel;
    int entries = 0;
    for (int rank = 1; rank <= kHiScoreRows; ++rank) {
        char name[16] = "", path[32];
        std::snprintf(path, sizeof path, "HiScore/%s", GetHiFileName(name, rank));
        ReplayHeader h;
        if (!ReplayReadHeader(path, &h)) continue;
        if (h.score < g.score) return true;
        ++entries;
    }
    return entries < kHiScoreRows;
}

// The end of a recorded game: its replay completed (the header's score,
// height and name written) and put in its slot; a whole replay may enter
// its table, which is then shown with the new entry highlighted.
void finish_recorded_game() {
    HostWriteConsoleInput(Console_data, true, true);
    if (HostRecordingSaved() && may_enter_table() && CheckHighScore()) {
        // CheckHighScore chose CurrentMenuSelection.
        CurrentGameMenu = STATE_HIGH_SCORES;
        GameState = STATE_HIGH_SCORES;
        inputLatch = 1;
        ChangeBackground(1);
        HiFillTable();
        if (hostDesktopConventions) {
            HiNewEntryTable = HighScoreScreenNum;
            HiNewEntryRow = CurrentMenuSelection;
        }
        HoldResult();
    }
}

void calm_world() {
    ResetWater(false);
    Init_Reset_Particles();
    Init_Reset_Frags();
}

void start_game(int mode, int lives, float max_speed) {
    GlobalStateRecord& g = GlobalState;
    RecordFirstFrame = 1;
    g.timeLeft = 99;
    g.gameMode = mode;
    g.linesClimbed = 0;
    g.level = 1;
    g.lives = lives;
    g.score = 0;
    g.maxSpeed = FloatToFixed(max_speed);
    // Only Arcade has the special weapon: charges left from an Arcade game
    // or the settings file must not carry into another mode.
    g.specialMode = mode == 2 ? 2 : 0;
    g.specialCharges = mode == 2 ? 3 : 0;

    FramesLeft = 60;
    GameState = STATE_STARTING;
    if (g.playMode != 2) {
        // A game of the player's own: the last one's entry is no longer new,
        // and no playback is under way to return anywhere.
        HiNewEntryTable = -1;
        playbackReturnTable = -1;
    }
    // Keys held from the start menu (Space confirms a row and is also the
    // special weapon; Return confirms and also pauses) act only once let go.
    backLatch = 1;
    specialLatch = 1;
    InputKeysPos = 0;
    tickselapsed = 0;
    Console_data = 0;
    Console_previnput = 0;
    // A player with no replay in any slot has not finished a game here yet:
    // the keys are shown over the first one.
    keyHintFrames = 0;
    if (hostDesktopConventions && g.playMode == 1) {
        bool any_replay = false;
        char name[16];
        for (int slot = 0; slot <= 9 && !any_replay; ++slot) any_replay = file_exists(ReplaySlotName(name, slot));
        if (!any_replay) keyHintFrames = kKeyHintFrames;
    }
    // The recording seeds the game's generator, so every Prange2 draw of
    // the game, the first level's terrain included, follows the seed.
    if (g.playMode == 1) HostStartRecording();

    ChangeBackground(range2(2, 8));
    HostPlaceShipAtStart();
    InitLevelMaps(1);
    calm_world();
    playChunk(SND_CONFIRM);
    playMusic();
}

}  // namespace

void HostStartClassicGame() { start_game(1, 1, 1.5f); }
void HostStartArcadeGame() { start_game(2, 3, 1.5f); }
void HostStartAdrenalineGame() { start_game(3, 3, 2.25f); }

void HostStartGame() {
    RecordFirstFrame = 1;
    switch (GlobalState.gameMode) {
        case 1: HostStartClassicGame(); break;
        case 2: HostStartArcadeGame(); break;
        case 3: HostStartAdrenalineGame(); break;
        default: break;
    }
}

void HostLoseLife() {
    GlobalState.lives -= 1;
    playChunk(SND_EXPLOSION);
    GameState = STATE_LIFE_LOST;
    int cx = (int)(ship.width * 0.5 + (ship.x >> 16));
    int cy = (int)(ship.height * 0.5 + (ship.y >> 16));
    int ramp = Prange2(0, 7);
    Start_Particle_Explosion(PK_SPAWNER, ramp, 10, cx, cy, 2, 2, 125);
    ramp = Prange2(0, 7);
    Start_Particle_Explosion(PK_SPAWNER, ramp, 10, cx, cy, 1, 1, 125);
}

void HostInitLevel() {
    HostPlaceShipAtStart();
    InitLevelMaps(GlobalState.level);
    calm_world();
    // Every life starts in an empty area around the ship.
    std::memset(pCurrentLevel + kStartAreaTop * kMapWidth, 0,
                (size_t)(kStartAreaBottom - kStartAreaTop + 1) * kMapWidth * sizeof(uint16_t));
}

void HostCheckLifeLost() {
    if (GameState != STATE_LIFE_LOST || nGrain != 0) return;
    if (GlobalState.lives >= 1) {
        HostInitLevel();
        GlobalState.timeLeft = 99;
        FramesLeft = 60;
        return;
    }
    inputLatch = 1;
    HoststopMusic();
    GameState = STATE_GAME_OVER;
    if (GlobalState.playMode == 1 && HostRecordingActive()) {
        // Only a game recorded from its start, and whose replay was saved
        // whole, is kept and may enter a table.  A player without a name
        // is asked for one first, so that the entry and its replay carry
        // it: the replay is finished once the name is given.
        if (GlobalState.playerName[0] == 0 && will_enter_table()) {
            awaitingName = true;
            CurrentGameMenu = STATE_ENTER_NAME;
            GameState = STATE_ENTER_NAME;
            CurrentMenuSelection = 0;
            ChangeBackground(1);
            HoldResult();
        } else {
            finish_recorded_game();
        }
    } else if (GlobalState.playMode == 2) {
        HostEndPlayback();
    }
    // The game-over screen holds too (the table, when shown, already does).
    if (GameState == STATE_GAME_OVER) HoldResult();
    playChunk(SND_GAME_OVER);
}

int HostGameAwaitingName() { return awaitingName ? 1 : 0; }

void HostFinishGame() {
    if (!awaitingName) return;
    awaitingName = false;
    GameState = STATE_GAME_OVER;
    CurrentGameMenu = STATE_MAIN_MENU;
    inputLatch = 1;
    finish_recorded_game();
}

void HostSetPlaybackReturn(int table, int row) {
    playbackReturnTable = hostDesktopConventions ? table : -1;
    playbackReturnRow = row;
}

void HostLeavePlayback() {
    GlobalState.playMode = 1;
    inputLatch = 1;
    ChangeBackground(1);
    if (playbackReturnTable >= 0 && playbackReturnTable <= 5) {
        HighScoreScreenNum = playbackReturnTable;
        HiFillTable();
        CurrentGameMenu = STATE_HIGH_SCORES;
        GameState = STATE_HIGH_SCORES;
        CurrentMenuSelection = playbackReturnRow;
    } else {
        CurrentGameMenu = STATE_MAIN_MENU;
        GameState = STATE_MAIN_MENU;
        CurrentMenuSelection = 0;
    }
    playbackReturnTable = -1;
}

void HostGameOverStep() {
    if (ResultHeld()) return;
    int t = gameOverTimer;
    gameOverTimer = t - 1;
    // Fire, or a keyboard's confirm key (Return, Enter, Space), leaves.
    if ((MenuConfirmHeld() || t == 1) && inputLatch == 0) {
        gameOverTimer = kGameOverFrames;
        inputLatch = 1;
        CurrentGameMenu = STATE_START_MENU;
        CurrentMenuSelection = 0;
        GameState = STATE_START_MENU;
        if (GlobalState.playMode == 2)
            HostLeavePlayback();
        else
            ChangeBackground(1);
    } else if (!actionUp && !actionDown && !actionFire && !actionMenuConfirm) {
        inputLatch = 0;
    }
}
