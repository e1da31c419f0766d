// The logic of the menu screens.  Every press is one-shot: an action acts
// only while inputLatch is clear, acting sets it, and each screen clears it
// again once none of the controls it watches is held.  So a press that
// switches screens does nothing on the new screen until it is let go.
//
// On a keyboard Return, the keypad's Enter and Space confirm a row as fire
// does, and Escape and Backspace go back as the screen's Back row does.
// The back action's own controls (the console's button 9) keep their old
// meaning: back from the high score table, a wave on the main menu.
#include "screens/menus.h"

#include <cstdio>

#include "audio/sound.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "particles/emitters.h"
#include "records/hiscore.h"
#include "records/replay.h"
#include "screens/name_entry.h"
#include "screens/playback.h"
#include "ship/input.h"
#include "ship/rules.h"

int attractTimer = 1000;

int VolumePercent(int volume) {
    if (volume <= 0) return 0;
    if (volume >= 128) return 100;
    return (volume * 100 + 64) / 128;
}

int VolumeFromPercent(int percent) {
    if (percent <= 0) return 0;
    if (percent >= 100) return 128;
    return (percent * 128 + 50) / 100;
}

namespace {

constexpr int kAttractFrames = 1000;

// The last rows of the menus with a cursor.
constexpr int kMainLastRow = 7;
constexpr int kStartLastRow = 3;
constexpr int kOptionsLastRow = 5;
// The high score screen: five entry rows, an empty line, then "Back".
constexpr int kHiLastEntryRow = 4;
constexpr int kHiBackRow = 6;

bool pressed(int action) { return action && !inputLatch; }

int confirm_held() { return MenuConfirmHeld(); }
int back_held() { return MenuBackHeld(); }
// The keyboard's menu keys, which every screen waits to be let go.
int menu_keys_held() { return actionMenuConfirm || actionMenuBack; }

void switch_to_menu(int menu) {
    CurrentGameMenu = menu;
    GameState = menu;
    CurrentMenuSelection = 0;
    inputLatch = 1;
    HostplayChunk(SND_CONFIRM);
}

void move_cursor(int row) {
    CurrentMenuSelection = row;
    HostMenuDrawRing();  // after the move, so the ring marks the new row
    inputLatch = 1;
    HostplayChunk(SND_MENU_MOVE);
}

// Plays back replay_filename when the file is there and the playback
// accepts it.  1 when a playback started.
int play_replay_file() {
    return file_exists(replay_filename) && HostStartPlayback() ? 1 : 0;
}

// After a long spell without a move, play back a randomly drawn replay slot;
// an empty slot just starts the wait again.  1 when a playback started.
int attract_countdown() {
    if (--attractTimer >= 0) return 0;
    attractTimer = kAttractFrames;
    std::snprintf(replay_filename, sizeof replay_filename, "replay%d", range2(0, 9));
    return play_replay_file();
}

int main_menu_step() {
    if (attract_countdown()) return 1;

    if (pressed(confirm_held())) {
        switch (CurrentMenuSelection) {
            case 0:
                switch_to_menu(STATE_START_MENU);
                attractTimer = kAttractFrames;
                break;
            case 1:
                switch_to_menu(STATE_OPTIONS_MENU);
                attractTimer = kAttractFrames;
                break;
            case 2:
                switch_to_menu(STATE_CONTROLS);
                attractTimer = kAttractFrames;
                break;
            case 3:
                HighScoreScreenNum = 0;
                HiFillTable();
                switch_to_menu(STATE_HIGH_SCORES);
                attractTimer = kAttractFrames;
                break;
            case 4:
                std::snprintf(replay_filename, sizeof replay_filename, "replay%d", PlaybackSlot);
                if (play_replay_file()) {
                    attractTimer = kAttractFrames;
                    return 1;
                }
                break;  // an empty slot: nothing, the latch stays clear
            case 5:
                switch_to_menu(STATE_CREDITS);
                attractTimer = kAttractFrames;
                break;
            case 6:
                switch_to_menu(STATE_HOW_TO_PLAY);
                attractTimer = kAttractFrames;
                break;
            case 7:
                // The frame loop ends once this frame is over.
                paused = 1;
                quit = 1;
                CurrentMenuSelection = 0;
                break;
            default:
                break;
        }
    }

    // Left and right choose the replay slot on the "Replay Game" row only.
    if (pressed(actionLeft)) {
        if (CurrentMenuSelection == 4 && PlaybackSlot > 0) {
            --PlaybackSlot;
            attractTimer = kAttractFrames;
            inputLatch = 1;
        }
    } else if (pressed(actionRight)) {
        if (CurrentMenuSelection == 4 && PlaybackSlot < 9) {
            ++PlaybackSlot;
            attractTimer = kAttractFrames;
            inputLatch = 1;
        }
    }

    if (pressed(actionUp)) {
        move_cursor(CurrentMenuSelection == 0 ? kMainLastRow : CurrentMenuSelection - 1);
        attractTimer = kAttractFrames;
    } else if (pressed(actionDown)) {
        move_cursor(CurrentMenuSelection >= kMainLastRow ? 0 : CurrentMenuSelection + 1);
        attractTimer = kAttractFrames;
    } else if (pressed(back_held())) {
        // Back has nowhere to go from here: only a wave of particles.
        HostMenuDrawWave();
        inputLatch = 1;
        HostplayChunk(SND_MENU_MOVE);
        attractTimer = kAttractFrames;
    } else if (!actionUp && !actionDown && !actionFire && !actionLeft && !actionRight && !actionBack &&
               !menu_keys_held()) {
        inputLatch = 0;
    }
    return 0;
}

int start_menu_step() {
    if (attract_countdown()) return 1;

    if (pressed(confirm_held())) {
        // A game start sets its own state and sound and leaves the latch.
        // It ends the menu's step: a cursor move in the same frame would
        // put its ring of particles, and their random draws, into the new
        // game's first frame, which the game's replay does not have.
        attractTimer = kAttractFrames;
        switch (CurrentMenuSelection) {
            case 0: HostStartClassicGame(); return 0;
            case 1: HostStartArcadeGame(); return 0;
            case 2: HostStartAdrenalineGame(); return 0;
            case 3: switch_to_menu(STATE_MAIN_MENU); break;
            default: break;
        }
    } else if (pressed(actionMenuBack)) {
        attractTimer = kAttractFrames;
        switch_to_menu(STATE_MAIN_MENU);
        return 0;
    }

    if (pressed(actionUp)) {
        move_cursor(CurrentMenuSelection == 0 ? kStartLastRow : CurrentMenuSelection - 1);
        attractTimer = kAttractFrames;
    } else if (pressed(actionDown)) {
        move_cursor(CurrentMenuSelection >= kStartLastRow ? 0 : CurrentMenuSelection + 1);
        attractTimer = kAttractFrames;
    } else if (!actionUp && !actionDown && !actionFire && !menu_keys_held()) {
        inputLatch = 0;
    }
    return 0;
}

void options_step() {
    GlobalStateRecord& gs = GlobalState;
    if (pressed(actionMenuBack) && !confirm_held()) {
        // Escape leaves as the Back row does.
        Settings_Save(&GlobalState, kSettingsFile);
        switch_to_menu(STATE_MAIN_MENU);
        return;
    }
    if (pressed(confirm_held())) {
        // What was set here is saved as the menu is left, so that a game
        // killed later (a power cut, a closed terminal) keeps it.
        if (CurrentMenuSelection == 5) {
            Settings_Save(&GlobalState, kSettingsFile);
            switch_to_menu(STATE_MAIN_MENU);
        } else if (CurrentMenuSelection == 4) {
            Settings_Save(&GlobalState, kSettingsFile);
            switch_to_menu(STATE_ENTER_NAME);
            CurrentLetter = 0;
            nameLength = 0;
            NameEntryForgetKeys();
        }
    }

    // On a desktop and in the browser a volume moves in steps of 10 %, one
    // per press, as it is shown.
    if (hostDesktopConventions && (CurrentMenuSelection == 1 || CurrentMenuSelection == 2) &&
        (actionLeft || actionRight)) {
        if (!inputLatch) {
            int16_t& volume = CurrentMenuSelection == 1 ? gs.sfxVolume : gs.musicVolume;
            // To the next multiple of 10 % either way: a volume the volume
            // keys left between steps goes to its neighbour, not past it.
            const int pct = VolumePercent(volume);
            const int step = actionRight ? pct / 10 + 1 : (pct + 9) / 10 - 1;
            volume = (int16_t)VolumeFromPercent(step * 10);
            if (CurrentMenuSelection == 1)
                HostSetSFXVol();
            else
                HostSetMusicVol();
            inputLatch = 1;
        }
    } else
    // Skill and volumes follow a held control without the latch (a volume
    // runs through its whole range in 128 frames); the record slot moves one
    // step per press.
    if (actionLeft) {
        switch (CurrentMenuSelection) {
            case 0: gs.skillLevel = 0; break;
            case 1:
                if (gs.sfxVolume > 0) {
                    --gs.sfxVolume;
                    HostSetSFXVol();
                }
                break;
            case 2:
                if (gs.musicVolume > 0) {
                    --gs.musicVolume;
                    HostSetMusicVol();
                }
                break;
            case 3:
                if (!inputLatch && gs.recordSlot > 0) {
                    --gs.recordSlot;
                    inputLatch = 1;
                }
                break;
            default: break;
        }
    } else if (actionRight) {
        switch (CurrentMenuSelection) {
            case 0: gs.skillLevel = 1; break;
            case 1:
                if (gs.sfxVolume < 128) {
                    ++gs.sfxVolume;
                    HostSetSFXVol();
                }
                break;
            case 2:
                if (gs.musicVolume < 128) {
                    ++gs.musicVolume;
                    HostSetMusicVol();
                }
                break;
            case 3:
                if (!inputLatch && gs.recordSlot < 9) {
                    ++gs.recordSlot;
                    inputLatch = 1;
                }
                break;
            default: break;
        }
    }

    if (pressed(actionUp)) {
        move_cursor(CurrentMenuSelection == 0 ? kOptionsLastRow : CurrentMenuSelection - 1);
    } else if (pressed(actionDown)) {
        move_cursor(CurrentMenuSelection >= kOptionsLastRow ? 0 : CurrentMenuSelection + 1);
    } else if (!actionUp && !actionDown && !actionFire && !actionLeft && !actionRight && !menu_keys_held()) {
        inputLatch = 0;
    }
}

// Credits and how to play: fire or a keyboard menu key, back to the main
// menu.
void text_screen_step() {
    if (pressed(confirm_held() || actionMenuBack)) {
        switch_to_menu(STATE_MAIN_MENU);
    } else if (!actionUp && !actionDown && !actionFire && !menu_keys_held()) {
        inputLatch = 0;
    }
}

int high_scores_step() {
    // The table after a game holds (ship/input.h).
    if (ResultHeld()) return 0;
    if (pressed(confirm_held())) {
        int row = CurrentMenuSelection;
        if (row == kHiBackRow) {
            HiNewEntryTable = -1;
            switch_to_menu(STATE_MAIN_MENU);
        } else if (row >= 0 && row <= kHiLastEntryRow) {
            // An entry plays the archived replay that earned it, if any.
            char name[32] = "";
            GetHiFileName(name, row + 1);
            std::snprintf(replay_filename, sizeof replay_filename, "%s%s", "HiScore/", name);
            // Watched from here, the playback comes back to this row.
            HostSetPlaybackReturn(HighScoreScreenNum, row);
            if (play_replay_file()) return 1;
            HostSetPlaybackReturn(-1, 0);
        }
        return 0;
    }

    int row = CurrentMenuSelection;
    if (pressed(actionUp)) {
        // Row 5 is the empty line between the entries and "Back".
        move_cursor(row == 0 ? kHiBackRow : row == kHiBackRow ? kHiLastEntryRow : row - 1);
    } else if (pressed(actionDown)) {
        move_cursor(row == kHiBackRow ? 0 : row == kHiLastEntryRow ? kHiBackRow : row + 1);
    } else if (pressed(actionLeft)) {
        // Another table: no sound, no effect, the same row.
        if (HighScoreScreenNum > 0) {
            --HighScoreScreenNum;
            inputLatch = 1;
            HiFillTable();
        }
    } else if (pressed(actionRight)) {
        if (HighScoreScreenNum < 5) {
            ++HighScoreScreenNum;
            inputLatch = 1;
            HiFillTable();
        }
    } else if (pressed(back_held())) {
        HiNewEntryTable = -1;
        switch_to_menu(STATE_MAIN_MENU);
    } else if (!actionUp && !actionDown && !actionFire && !actionLeft && !actionRight && !actionBack &&
               !menu_keys_held()) {
        inputLatch = 0;
    }
    return 0;
}

}  // namespace

int HostMenuStep() {
    switch (GameState) {
        case STATE_MAIN_MENU: return main_menu_step();
        case STATE_START_MENU: return start_menu_step();
        case STATE_OPTIONS_MENU: options_step(); return 0;
        case STATE_CREDITS:
        case STATE_HOW_TO_PLAY: text_screen_step(); return 0;
        case STATE_HIGH_SCORES: return high_scores_step();
        default: return 0;
    }
}
