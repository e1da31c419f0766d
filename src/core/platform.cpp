/*
 * Wraps SDL's clock, key array and joystick so that each can be answered from memory instead. Two
 * one-way flags choose the source: one swaps the tick count for a virtual counter, the other swaps
 * keys and buttons for scripted ones, and no function here clears either. Keyboard reads also pass
 * through a filter that keeps its marks between calls, so Host_KeyHidden is as fresh as the last
 * Host_KeyState call.
 */
#include "core/platform.h"

#include <SDL.h>
#include <cstring>

_SDL_Joystick* Joystick = nullptr;
bool hostDesktopConventions = false;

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
    // Takes effect only if Host_UseVirtualClock ran before the flags are asked for.
    if (virtual_clock) flags &= ~(uint32_t)SDL_INIT_TIMER;
    return flags;
}

// Keys the desktop acts on itself (F11, and Alt+Enter, both of which toggle
// fullscreen) are kept from the game, each from the moment it joins such a
// combination until it is let go, whether the keys come from the keyboard
// or from a script.
static uint8_t hidden_keys[SDLK_LAST];
static bool any_hidden = false;
static uint8_t shown_keys[SDLK_LAST];

static void hide_if_held(const uint8_t* raw, int sdlkey) {
    if (raw[sdlkey]) {
        hidden_keys[sdlkey] = 1;
        any_hidden = true;
    }
}

// Marks new combinations first, then hands out the raw array or, while a key is marked, a filtered
// copy in a static buffer that the next filtered call overwrites. Let Enter go before Alt and Alt
// stays masked, because its mark outlives the combination.
const uint8_t* Host_KeyState() {
    const uint8_t* raw = scripted_input ? scripted_keys : SDL_GetKeyState(nullptr);
    if (raw[SDLK_F11]) hide_if_held(raw, SDLK_F11);
    if ((raw[SDLK_LALT] || raw[SDLK_RALT]) && raw[SDLK_RETURN]) {
        hide_if_held(raw, SDLK_RETURN);
        hide_if_held(raw, SDLK_LALT);
        hide_if_held(raw, SDLK_RALT);
    }
    if (!any_hidden) return raw;
    std::memcpy(shown_keys, raw, sizeof shown_keys);
    // Recomputed by the loop, so once the last marked key is up the next call can return the raw
    // array without copying.
    any_hidden = false;
    for (int k = 0; k < SDLK_LAST; ++k) {
        if (!hidden_keys[k]) continue;
        if (!raw[k]) {
            hidden_keys[k] = 0;
            continue;
        }
        shown_keys[k] = 0;
        any_hidden = true;
    }
    return shown_keys;
}

bool Host_KeyHidden(int sdlkey) {
    return sdlkey > 0 && sdlkey < SDLK_LAST && hidden_keys[sdlkey];
}

int Host_JoyButton(int n) {
    if (scripted_input) return (n >= 0 && n < 32 && (scripted_buttons >> n) & 1u) ? 1 : 0;
    if (!Joystick) return 0;
    return SDL_JoystickGetButton(Joystick, n) ? 1 : 0;
}

uint32_t Host_JoyButtons() {
    if (scripted_input) return scripted_buttons;
    if (!Joystick) return 0;
    uint32_t held = 0;
    const int count = SDL_JoystickNumButtons(Joystick);
    // Stops at 32 because the mask has no more bits and a wider shift would be undefined.
    for (int n = 0; n < count && n < 32; ++n)
        if (SDL_JoystickGetButton(Joystick, n)) held |= 1u << n;
    return held;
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
        // Half of the 32768 an axis can reach: y = -20000 reads as up, x = 10000 as centred. Hat
        // and stick results are merged.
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
