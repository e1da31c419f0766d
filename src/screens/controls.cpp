#include "screens/controls.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cctype>

#include "audio/sound.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/text.h"
#include "ship/control_map.h"
#include "ship/input.h"

std::string KeyLabel(int key) {
    std::string name = SDL_GetKeyName((SDLKey)key);
    bool word_start = true;
    for (char& c : name) {
        if (word_start) c = (char)std::toupper((unsigned char)c);
        word_start = c == ' ';
    }
    return name;
}

std::string ActionKeyLabel(int action) {
    const ControlBinding& b = ControlMap[action];
    return b.keyCount > 0 ? KeyLabel(b.keys[0]) : std::string();
}

namespace {

// An action's first key, or the words for a pad when it has none.
std::string key_or_pad(int action) {
    std::string key = ActionKeyLabel(action);
    return key.empty() ? std::string("pad") : key;
}

// The first key of the back action that is not also a menu confirm key
// (Escape by default): the key a player pauses with.
std::string pause_key() {
    const ControlBinding& b = ControlMap[CONTROL_BACK];
    for (int i = 0; i < b.keyCount; ++i) {
        bool confirm = false;
        for (int k : kMenuConfirmKeys) confirm = confirm || b.keys[i] == k;
        if (!confirm) return KeyLabel(b.keys[i]);
    }
    return key_or_pad(CONTROL_BACK);
}

// Thrust's first key and Up's, which thrusts too in play on a desktop.
std::string thrust_keys() {
    const std::string up = ActionKeyLabel(CONTROL_UP);
    return key_or_pad(CONTROL_THRUST) + (up.empty() ? std::string() : " or " + up);
}

}  // namespace

std::string KeyHintLine() {
    return thrust_keys() + " thrust, " + key_or_pad(CONTROL_LEFT) + "/" + key_or_pad(CONTROL_RIGHT) +
           " turn, " + pause_key() + " pause";
}

std::vector<std::string> HowToPlayLines() {
    return {
        "Fly as high as you can:",
        "your thrust erodes rock.",
        "Thrust: " + thrust_keys(),
        "Turn: " + key_or_pad(CONTROL_LEFT) + " / " + key_or_pad(CONTROL_RIGHT),
        "Slow turns: hold " + key_or_pad(CONTROL_FINE),
        "Arcade bomb: " + key_or_pad(CONTROL_SPECIAL),
        "Pause: " + pause_key(),
        "The clock counts down:",
        "at 00 a life is lost.",
        "Each level adds 60 s.",
    };
}

namespace {

// Three columns: the action, its keyboard keys, its buttons.  The widest
// text of each (in the game's narrow font) ends at least 10 pixels before
// the next column and the screen edge; longer lists are cut.
constexpr int kActionX = 8;
constexpr int kKeysX = 112;
constexpr int kButtonsX = 252;
constexpr int kGap = 10;
constexpr int kKeysWidth = kButtonsX - kGap - kKeysX;
constexpr int kButtonsWidth = 320 - kGap - kButtonsX;

constexpr int row_y(int row) { return 48 + 14 * row; }

std::vector<std::string> key_labels(int action) {
    const ControlBinding& b = ControlMap[action];
    std::vector<std::string> out;
    for (int i = 0; i < b.keyCount; ++i) out.push_back(KeyLabel(b.keys[i]));
    return out;
}

// Button numbers in ascending order, after "Pad" for the directions that
// the pad's hat and stick give.
std::vector<std::string> button_labels(int action) {
    const ControlBinding& b = ControlMap[action];
    std::vector<int> numbers(b.buttons, b.buttons + b.buttonCount);
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    bool direction = action == CONTROL_LEFT || action == CONTROL_RIGHT || action == CONTROL_UP ||
                     action == CONTROL_DOWN;
    if (direction && ControlPadDirections) out.push_back("Pad");
    for (int n : numbers) out.push_back(std::to_string(n));
    return out;
}

int text_width(const std::string& s) {
    int w = 0, h = 0;
    if (!font || TTF_SizeText(font, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

// The labels joined with ", ", "-" for none; cut to fit `width`.
std::string fit(const std::vector<std::string>& labels, int width) {
    if (labels.empty()) return "-";
    for (size_t n = labels.size(); n > 0; --n) {
        std::string s = labels[0];
        for (size_t i = 1; i < n; ++i) s += ", " + labels[i];
        if (n < labels.size()) s += ", ...";
        if (text_width(s) <= width) return s;
    }
    return "...";
}

// Two lists in one cell, the first action's then the second's.
std::string fit_pair(const std::vector<std::string>& a, const std::vector<std::string>& b, int width) {
    if (a.empty() && b.empty()) return "-";
    std::string s = fit(a, width) + ", " + fit(b, width);
    return text_width(s) <= width ? s : "...";
}

// The first control of each, for pressing both together.
std::string first_pair(const std::vector<std::string>& a, const std::vector<std::string>& b, int width) {
    if (a.empty() || b.empty()) return "-";
    std::string s = a[0] + " + " + b[0];
    return text_width(s) <= width ? s : "...";
}

std::string joined(const int* keys, size_t count, const char* between) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += (i ? between : "") + KeyLabel(keys[i]);
    return s;
}

}  // namespace

std::string MenuConfirmKeysText() {
    return joined(kMenuConfirmKeys, kMenuConfirmKeyCount, ", ");
}

std::string MenuBackKeysText() {
    return joined(kMenuBackKeys, kMenuBackKeyCount, ", ");
}

std::string MenuKeysLine() {
    return joined(kMenuConfirmKeys, kMenuConfirmKeyCount, "/") + " confirm, " +
           joined(kMenuBackKeys, kMenuBackKeyCount, "/") + " back";
}

std::string KeyLegendText() {
    struct Entry {
        const char* what;
        int action;
    };
    const Entry entries[] = {
        {"Thrust", CONTROL_THRUST},       {"Turn left", CONTROL_LEFT}, {"Turn right", CONTROL_RIGHT},
        {"Fine turning", CONTROL_FINE},   {"Special weapon (Arcade)", CONTROL_SPECIAL},
        {"Pause, end a replay", CONTROL_BACK},
    };
    std::string out;
    for (const Entry& e : entries) {
        const std::vector<std::string> keys = key_labels(e.action);
        if (keys.empty()) continue;
        std::string line = std::string(e.what) + ": " + keys[0];
        for (size_t i = 1; i < keys.size(); ++i) line += ", " + keys[i];
        out += line + "\n";
    }
    const std::vector<std::string> up = key_labels(CONTROL_UP), down = key_labels(CONTROL_DOWN);
    if (!up.empty() && !down.empty()) out += "Menu up, down: " + up[0] + ", " + down[0] + "\n";
    out += "Menu confirm: " + MenuConfirmKeysText() + " (or thrust)\n";
    out += "Menu back: " + MenuBackKeysText() + "\n";
    return out;
}

std::vector<ControlsText> ControlsScreenTexts() {
    struct Row {
        const char* label;
        int action;
    };
    const Row rows[] = {
        {"Thrust, confirm", CONTROL_THRUST}, {"Turn left", CONTROL_LEFT},     {"Turn right", CONTROL_RIGHT},
        {"Fine turning", CONTROL_FINE},      {"Special weapon", CONTROL_SPECIAL}, {"Menu up", CONTROL_UP},
        {"Menu down", CONTROL_DOWN},         {"Pause, back", CONTROL_BACK},
    };
    std::vector<ControlsText> out;
    auto add_row = [&](int row, const std::string& action, const std::string& keys, const std::string& buttons) {
        out.push_back({action, kActionX, row_y(row)});
        out.push_back({keys, kKeysX, row_y(row)});
        out.push_back({buttons, kButtonsX, row_y(row)});
    };
    add_row(0, "Action", "Keyboard", "Button");
    int row = 1;
    for (const Row& r : rows)
        add_row(row++, r.label, fit(key_labels(r.action), kKeysWidth), fit(button_labels(r.action), kButtonsWidth));
    auto up_keys = key_labels(CONTROL_VOLUME_UP), down_keys = key_labels(CONTROL_VOLUME_DOWN);
    auto up_buttons = button_labels(CONTROL_VOLUME_UP), down_buttons = button_labels(CONTROL_VOLUME_DOWN);
    add_row(row++, "Volume up, down", fit_pair(up_keys, down_keys, kKeysWidth),
            fit_pair(up_buttons, down_buttons, kButtonsWidth));
    add_row(row++, "Next tune", first_pair(up_keys, down_keys, kKeysWidth),
            first_pair(up_buttons, down_buttons, kButtonsWidth));
    // The keyboard's menu keys, which no map changes, on a line of their own.
    out.push_back({MenuKeysLine(), kActionX, row_y(row)});
    // The footer names the actions as the rows above do.
    out.push_back({"Thrust or Back to return", 100, row_y(row + 1)});
    return out;
}

void HostControlsStep() {
    if ((actionFire || actionBack || actionMenuConfirm || actionMenuBack) && !inputLatch) {
        CurrentGameMenu = STATE_MAIN_MENU;
        GameState = STATE_MAIN_MENU;
        CurrentMenuSelection = 0;
        inputLatch = 1;
        HostplayChunk(SND_CONFIRM);
    } else if (!actionUp && !actionDown && !actionFire && !actionBack && !actionMenuConfirm && !actionMenuBack) {
        inputLatch = 0;
    }
}

void HostDrawControls() {
    drawTitle(screenBufferH, "Controls", 20, 0, 0, 0);
    for (const ControlsText& t : ControlsScreenTexts())
        drawText(screenBufferH, t.text.c_str(), (int16_t)t.x, (int16_t)t.y, 0, 0, 0);
}
