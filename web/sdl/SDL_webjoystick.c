/* SDL 1.2 joystick driver for the browser: the first standard-mapping
 * gamepad of the Gamepad API, numbered as SDL numbers a common pad on a
 * desktop (A 0, B 1, X 2, Y 3, shoulders 4 and 5, Back 6, Start 7, the
 * d-pad as hat 0, the sticks as axes 0 to 3).  The page reads the pad
 * (Module.webPadButtons, Module.webPadAxis); outside a page there is none. */
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_events.h"
#include "SDL_joystick.h"
#include "../SDL_sysjoystick.h"
#include "../SDL_joystick_c.h"

enum { kButtons = 11, kAxes = 4 };
/* The Gamepad API's standard button for each SDL button. */
static const int kStandardButton[kButtons] = {0, 1, 2, 3, 4, 5, 8, 9, 16, 10, 11};

int SDL_SYS_JoystickInit(void)
{
    return EM_ASM_INT({ return typeof Module.webPadButtons === 'function' ? 1 : 0; });
}

const char *SDL_SYS_JoystickName(int index)
{
    return index == 0 ? "Browser gamepad" : NULL;
}

int SDL_SYS_JoystickOpen(SDL_Joystick *joystick)
{
    joystick->nbuttons = kButtons;
    joystick->naxes = kAxes;
    joystick->nhats = 1;
    joystick->nballs = 0;
    return 0;
}

void SDL_SYS_JoystickUpdate(SDL_Joystick *joystick)
{
    int held = EM_ASM_INT({ return Module.webPadButtons(); });
    for (int i = 0; i < kButtons; ++i) {
        Uint8 state = (held >> kStandardButton[i]) & 1;
        if (joystick->buttons[i] != state) SDL_PrivateJoystickButton(joystick, (Uint8)i, state);
    }
    Uint8 hat = SDL_HAT_CENTERED;
    if (held & (1 << 12)) hat |= SDL_HAT_UP;
    if (held & (1 << 13)) hat |= SDL_HAT_DOWN;
    if (held & (1 << 14)) hat |= SDL_HAT_LEFT;
    if (held & (1 << 15)) hat |= SDL_HAT_RIGHT;
    if (joystick->hats[0] != hat) SDL_PrivateJoystickHat(joystick, 0, hat);
    for (int i = 0; i < kAxes; ++i) {
        Sint16 value = (Sint16)EM_ASM_INT({ return Module.webPadAxis($0); }, i);
        if (joystick->axes[i] != value) SDL_PrivateJoystickAxis(joystick, (Uint8)i, value);
    }
}

void SDL_SYS_JoystickClose(SDL_Joystick *joystick) {}

void SDL_SYS_JoystickQuit(void) {}
