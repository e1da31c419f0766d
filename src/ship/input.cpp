#include "ship/input.h"

#include <SDL.h>

#include "audio/sound.h"
#include "core/platform.h"
#include "core/state.h"
#include "ship/control_map.h"

int actionFire, actionUp, actionDown, actionLeft, actionRight;
int actionBack, actionFine, actionSpecial;
int actionMenuConfirm, actionMenuBack, actionMenuErase;
uint8_t Console_data = 0;
int inputLatch = 0;
int specialLatch = 0;
int musicSkipLatch = 0;
int backLatch = 0;
int resultHoldFrames = 0;

namespace {

// One action's flag from ControlsHeld's bits.
int is_held(uint32_t held, int action) {
    return (held >> action) & 1u;
}

// Left Alt confirms in the pause menu on its release, not its press: until
// it is let go it may still become half of Alt+Enter, the desktop's
// fullscreen toggle, which must not also resume, abandon or quit the game.
// Only a press that began in the pause menu counts.
bool altWasHeld = false;
bool altTapArmed = false;

int alt_tap(const uint8_t* keys, bool pause_menu) {
    const bool held_now = keys[SDLK_LALT] != 0;
    int tap = 0;
    if (!pause_menu || Host_KeyHidden(SDLK_LALT))
        altTapArmed = false;
    else if (held_now && !altWasHeld)
        altTapArmed = true;
    else if (!held_now && altWasHeld && altTapArmed) {
        tap = 1;
        altTapArmed = false;
    }
    altWasHeld = held_now;
    return tap;
}

// The action flags from the keys and buttons asked once for the frame;
// returns ControlsHeld's bits.
uint32_t sample_actions(const uint8_t* keys, uint32_t buttons, bool pause_menu) {
    int pad = ControlPadDirections ? Host_JoyDirections() : 0;
    const uint32_t held = ControlsHeld(keys, buttons);
    actionFire = is_held(held, CONTROL_THRUST);
    actionUp = is_held(held, CONTROL_UP) | ((pad & JOY_DIR_UP) != 0);
    actionDown = is_held(held, CONTROL_DOWN) | ((pad & JOY_DIR_DOWN) != 0);
    actionLeft = is_held(held, CONTROL_LEFT) | ((pad & JOY_DIR_LEFT) != 0);
    actionRight = is_held(held, CONTROL_RIGHT) | ((pad & JOY_DIR_RIGHT) != 0);
    actionBack = is_held(held, CONTROL_BACK);
    actionFine = is_held(held, CONTROL_FINE);
    actionSpecial = is_held(held, CONTROL_SPECIAL);
    actionMenuConfirm = 0;
    for (int k : kMenuConfirmKeys)
        if (keys[k]) actionMenuConfirm = 1;
    actionMenuBack = 0;
    for (int k : kMenuBackKeys)
        if (keys[k]) actionMenuBack = 1;
    actionMenuErase = keys[SDLK_BACKSPACE] ? 1 : 0;
    if (alt_tap(keys, pause_menu)) actionFire = 1;
    return held;
}

}  // namespace

void HoldResult() {
    if (!hostDesktopConventions) return;
    resultHoldFrames = kResultHoldFrames;
    inputLatch = 1;
}

bool ResultHeld() {
    if (resultHoldFrames <= 0) return false;
    --resultHoldFrames;
    inputLatch = 1;
    return true;
}

void SampleActions(bool pause_menu) {
    sample_actions(Host_KeyState(), Host_JoyButtons(), pause_menu);
}

void HostSampleInput() {
    const uint32_t held = sample_actions(Host_KeyState(), Host_JoyButtons(), false);
    int up = is_held(held, CONTROL_VOLUME_UP);
    int down = is_held(held, CONTROL_VOLUME_DOWN);
    // No latch on the volume buttons: a held button changes both volumes by
    // one step every frame.
    if (up) {
        if (GlobalState.sfxVolume < 128) {
            ++GlobalState.sfxVolume;
            HostSetSFXVol();
        }
        if (GlobalState.musicVolume < 128) {
            ++GlobalState.musicVolume;
            HostSetMusicVol();
        }
    }
    if (down) {
        if (GlobalState.sfxVolume > 0) {
            --GlobalState.sfxVolume;
            HostSetSFXVol();
        }
        if (GlobalState.musicVolume > 0) {
            --GlobalState.musicVolume;
            HostSetMusicVol();
        }
    }
    if (up && down) {
        if (!musicSkipLatch) {
            musicSkipLatch = 1;
            HostplayMusic();
        }
    } else {
        musicSkipLatch = 0;
    }
}
