#include "screens/controls.h"

#include "audio/sound.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/text.h"
#include "ship/input.h"

namespace {

// Three columns: the action, its keyboard keys, its console buttons.  The
// columns are placed so that the widest text of each (in the game's narrow
// font) ends at least 10 pixels before the next column and the screen edge.
constexpr int kActionX = 8;
constexpr int kKeysX = 112;
constexpr int kButtonsX = 252;

constexpr int row_y(int row) { return 48 + 14 * row; }

#define CONTROLS_ROW(row, action, keys, buttons) \
    {action, kActionX, row_y(row)}, {keys, kKeysX, row_y(row)}, {buttons, kButtonsX, row_y(row)}

}  // namespace

const ControlsText kControlsTexts[] = {
    CONTROLS_ROW(0, "Action", "Keyboard", "Button"),
    CONTROLS_ROW(1, "Thrust, confirm", "X, Left Ctrl, Tab", "10, 13, 15"),
    CONTROLS_ROW(2, "Turn left", "Left", "1, 2, 3"),
    CONTROLS_ROW(3, "Turn right", "Right", "5, 6, 7"),
    CONTROLS_ROW(4, "Fine turning", "Z, Left Shift, Backspace", "11, 12"),
    CONTROLS_ROW(5, "Special weapon", "C, Space", "14"),
    CONTROLS_ROW(6, "Menu up", "Up", "0"),
    CONTROLS_ROW(7, "Menu down", "Down", "4"),
    CONTROLS_ROW(8, "Pause, back", "Return, Escape", "9"),
    CONTROLS_ROW(9, "Volume up, down", "-", "16, 17"),
    CONTROLS_ROW(10, "Next tune", "-", "16 + 17"),
    {"Fire or Back to return", 100, row_y(12)},
};
const int kControlsTextCount = (int)(sizeof kControlsTexts / sizeof kControlsTexts[0]);

void HostControlsStep() {
    if ((actionFire || actionBack) && !inputLatch) {
        CurrentGameMenu = STATE_MAIN_MENU;
        GameState = STATE_MAIN_MENU;
        CurrentMenuSelection = 0;
        inputLatch = 1;
        HostplayChunk(SND_CONFIRM);
    } else if (!actionUp && !actionDown && !actionFire && !actionBack) {
        inputLatch = 0;
    }
}

void HostDrawControls() {
    drawTitle(screenBufferH, "Controls", 20, 0, 0, 0);
    for (int i = 0; i < kControlsTextCount; ++i) {
        const ControlsText& t = kControlsTexts[i];
        drawText(screenBufferH, t.text, (int16_t)t.x, (int16_t)t.y, 0, 0, 0);
    }
}
