// The control map: which keys and joystick buttons raise each action.
//
// The console's own buttons are the default on a console (and under the
// headless runner); on a desktop the buttons suit a common pad (A thrust and
// confirm, B special, X fine turning, Start and Back pause and back, the
// shoulders volume) and the pad's hat and left stick give the directions.
// A controls file in the player's folder can replace any action's keys and
// buttons.  Whatever the map, the actions are what the game reads and a
// replay records, so a remapped game replays the same.
#pragma once

#include <cstdint>
#include <string>

enum ControlAction {
    CONTROL_THRUST,       // actionFire: thrust, confirm
    CONTROL_LEFT,
    CONTROL_RIGHT,
    CONTROL_FINE,
    CONTROL_SPECIAL,
    CONTROL_UP,
    CONTROL_DOWN,
    CONTROL_BACK,         // pause, back
    CONTROL_VOLUME_UP,
    CONTROL_VOLUME_DOWN,
    kControlActionCount
};

constexpr int kMaxControlsPerAction = 8;

struct ControlBinding {
    int keys[kMaxControlsPerAction];     // SDL key symbols
    int keyCount;
    int buttons[kMaxControlsPerAction];  // joystick 0 buttons
    int buttonCount;
};

extern ControlBinding ControlMap[kControlActionCount];


// The actions whose keys or buttons are down, one bit per action
// (1 << CONTROL_THRUST ...): keys is SDL's key state array, buttons joystick
// 0's buttons as a mask (bit n for button n).  Made for the test every frame
// makes: the map is looked at in a form kept for it.
uint32_t ControlsHeld(const uint8_t* keys, uint32_t buttons);

// The keyboard's menu keys, whatever the map: Return, the keypad's Enter
// and Space confirm a menu row; Escape and Backspace go back.  They are not
// actions: a controls file does not change them and a replay never sees
// them.  The Controls screen and the browser page's key legend list them
// from here.
constexpr int kMenuConfirmKeyCount = 3;
constexpr int kMenuBackKeyCount = 2;
extern const int kMenuConfirmKeys[kMenuConfirmKeyCount];
extern const int kMenuBackKeys[kMenuBackKeyCount];

// The pad's hat and left stick raise up, down, left and right.
extern bool ControlPadDirections;

// The name of an action in the controls file ("thrust", "volume_up").
const char* ControlActionName(int action);

// Sets the default map: the desktop's or the console's.
void SetDefaultControls(bool desktop);

// Applies the lines of a controls file: "ACTION NAME..." with SDL key names
// (underscores for spaces) and joyN for buttons; # starts a comment.  A line
// replaces that action's keys and buttons.  A line with an unknown action or
// control name changes nothing; each such line adds one message naming the
// unknown word to `messages`.  Key names need SDL's video system started.
// Returns the number of lines rejected.
int ApplyControlsText(const std::string& text, const std::string& source, std::string* messages);

// The key SDL names `name` ("left ctrl"); false when no key has that name.
// Key names need SDL's video system started.
bool KeyByName(const std::string& name, int* key);

// Sets the defaults, then applies the controls file at `path` if there is
// one, printing each rejected line's message on standard error.
void LoadControlMap(const char* path, bool desktop);

// The controls file in the player's folder.
extern const char* const kControlsFile;

// True while any joystick button of the back action is held.
int BackButtonHeld();
