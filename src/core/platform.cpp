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

const uint8_t* Host_KeyState() {
    if (scripted_input) return scripted_keys;
    return SDL_GetKeyState(nullptr);
}

int Host_JoyButton(int n) {
    if (scripted_input) return (n >= 0 && n < 32 && (scripted_buttons >> n) & 1u) ? 1 : 0;
    if (!Joystick) return 0;
    return SDL_JoystickGetButton(Joystick, n) ? 1 : 0;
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
