#include "ship/input.h"

#include <SDL.h>

#include "audio/sound.h"
#include "core/platform.h"
#include "core/state.h"

int actionFire, actionUp, actionDown, actionLeft, actionRight;
int actionBack, actionFine, actionSpecial;
uint8_t Console_data = 0;
int inputLatch = 0;
int specialLatch = 0;
int musicSkipLatch = 0;

namespace {

struct ActionMap {
    int* flag;
    int buttons[3];  // joystick buttons, -1 for none
    SDLKey keys[3];  // keys, SDLK_UNKNOWN for none
};

const ActionMap kActions[] = {
    {&actionFire, {15, 13, 10}, {SDLK_x, SDLK_LCTRL, SDLK_TAB}},
    {&actionUp, {0, -1, -1}, {SDLK_UP, SDLK_UNKNOWN, SDLK_UNKNOWN}},
    {&actionDown, {4, -1, -1}, {SDLK_DOWN, SDLK_UNKNOWN, SDLK_UNKNOWN}},
    {&actionLeft, {2, 1, 3}, {SDLK_LEFT, SDLK_UNKNOWN, SDLK_UNKNOWN}},
    {&actionRight, {6, 7, 5}, {SDLK_RIGHT, SDLK_UNKNOWN, SDLK_UNKNOWN}},
    {&actionBack, {9, -1, -1}, {SDLK_RETURN, SDLK_ESCAPE, SDLK_UNKNOWN}},
    {&actionFine, {11, 12, -1}, {SDLK_z, SDLK_LSHIFT, SDLK_BACKSPACE}},
    {&actionSpecial, {14, -1, -1}, {SDLK_c, SDLK_SPACE, SDLK_UNKNOWN}},
};

const int kVolumeUpButton = 16;
const int kVolumeDownButton = 17;

}  // namespace

void SampleActions(bool pause_menu) {
    const uint8_t* keys = Host_KeyState();
    for (const ActionMap& a : kActions) {
        int held = 0;
        for (int b : a.buttons)
            if (b >= 0 && Host_JoyButton(b)) held = 1;
        for (SDLKey k : a.keys)
            if (k != SDLK_UNKNOWN && keys[k]) held = 1;
        *a.flag = held;
    }
    if (pause_menu && keys[SDLK_LALT]) actionFire = 1;
}

void HostSampleInput() {
    SampleActions(false);
    int up = Host_JoyButton(kVolumeUpButton);
    int down = Host_JoyButton(kVolumeDownButton);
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
