#include "core/platform.h"

#include <SDL.h>
#include <cstring>

_SDL_Joystick* Joystick = nullptr;

static bool virtual_clock = false;
static uint32_t virtual_now = 0;

static bool scripted_input = false;
static uint8_t scripted_keys[SDLK_LAST];
static uint32_t scripted_buttons = 0;

uint32_t Host_GetTicks() {
    return virtual_clock ? virtual_now : SDL_GetTicks();
}

void Host_Delay(uint32_t ms) {
    if (!virtual_clock && ms > 0) SDL_Delay(ms);
}

void Host_UseVirtualClock(uint32_t t0) {
    virtual_clock = true;
    virtual_now = t0;
}

void Host_AdvanceVirtualClock(uint32_t ms) {
    virtual_now += ms;
}

bool Host_HasVirtualClock() {
    return virtual_clock;
}

uint32_t Host_SDLInitFlags() {
    uint32_t flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
    if (virtual_clock) flags &= ~(uint32_t)SDL_INIT_TIMER;
    return flags;
}

static int hidden_key = 0;
static uint8_t shown_keys[SDLK_LAST];

const uint8_t* Host_KeyState() {
    if (scripted_input) return scripted_keys;
    const uint8_t* keys = SDL_GetKeyState(nullptr);
    if (hidden_key && !keys[hidden_key]) hidden_key = 0;
    if (!hidden_key) return keys;
    std::memcpy(shown_keys, keys, sizeof shown_keys);
    shown_keys[hidden_key] = 0;
    return shown_keys;
}

void Host_HideKeyUntilReleased(int sdlkey) {
    if (sdlkey > 0 && sdlkey < SDLK_LAST) hidden_key = sdlkey;
}

int Host_JoyButton(int n) {
    if (scripted_input) return (n >= 0 && n < 32 && (scripted_buttons >> n) & 1u) ? 1 : 0;
    if (!Joystick) return 0;
    return SDL_JoystickGetButton(Joystick, n) ? 1 : 0;
}

int Host_JoyDirections() {
    if (scripted_input || !Joystick) return 0;
    int held = 0;
    if (SDL_JoystickNumHats(Joystick) > 0) {
        Uint8 hat = SDL_JoystickGetHat(Joystick, 0);
        if (hat & SDL_HAT_UP) held |= JOY_DIR_UP;
        if (hat & SDL_HAT_DOWN) held |= JOY_DIR_DOWN;
        if (hat & SDL_HAT_LEFT) held |= JOY_DIR_LEFT;
        if (hat & SDL_HAT_RIGHT) held |= JOY_DIR_RIGHT;
    }
    if (SDL_JoystickNumAxes(Joystick) >= 2) {
        const int kHalfWay = 16384;
        int x = SDL_JoystickGetAxis(Joystick, 0);
        int y = SDL_JoystickGetAxis(Joystick, 1);
        if (y <= -kHalfWay) held |= JOY_DIR_UP;
        if (y >= kHalfWay) held |= JOY_DIR_DOWN;
        if (x <= -kHalfWay) held |= JOY_DIR_LEFT;
        if (x >= kHalfWay) held |= JOY_DIR_RIGHT;
    }
    return held;
}

void Host_UseScriptedInput() {
    scripted_input = true;
    Host_ClearScriptedInput();
}

void Host_ClearScriptedInput() {
    std::memset(scripted_keys, 0, sizeof scripted_keys);
    scripted_buttons = 0;
}

void Host_SetScriptedKey(int sdlkey, bool held) {
    if (sdlkey > 0 && sdlkey < SDLK_LAST) scripted_keys[sdlkey] = held ? 1 : 0;
}

void Host_SetScriptedButton(int button, bool held) {
    if (button < 0 || button >= 32) return;
    if (held)
        scripted_buttons |= 1u << button;
    else
        scripted_buttons &= ~(1u << button);
}
