#include "ship/control_map.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>

#include "core/platform.h"

ControlBinding ControlMap[kControlActionCount];
bool ControlPadDirections = false;
const char* const kControlsFile = "controls.cfg";
const int kMenuConfirmKeys[kMenuConfirmKeyCount] = {SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE};
const int kMenuBackKeys[kMenuBackKeyCount] = {SDLK_ESCAPE, SDLK_BACKSPACE};

namespace {

const char* const kActionNames[kControlActionCount] = {
    "thrust", "left", "right", "fine", "special", "up", "down", "back", "volume_up", "volume_down",
};

struct DefaultBinding {
    std::initializer_list<int> keys;
    std::initializer_list<int> console;  // the console's buttons
    std::initializer_list<int> pad;      // a desktop pad's buttons
};

const DefaultBinding kDefaults[kControlActionCount] = {
    {{SDLK_x, SDLK_LCTRL, SDLK_TAB}, {15, 13, 10}, {0}},
    {{SDLK_LEFT}, {2, 1, 3}, {}},
    {{SDLK_RIGHT}, {6, 7, 5}, {}},
    {{SDLK_z, SDLK_LSHIFT, SDLK_BACKSPACE}, {11, 12}, {2}},
    {{SDLK_c, SDLK_SPACE}, {14}, {1}},
    {{SDLK_UP}, {0}, {}},
    {{SDLK_DOWN}, {4}, {}},
    {{SDLK_RETURN, SDLK_ESCAPE}, {9}, {7, 6}},
    {{}, {16}, {5}},
    {{}, {17}, {4}},
};

// The map as the per-frame test reads it: every action's keys in one list
// with the action's bit, and each action's buttons as a mask.  Made again
// from ControlMap after each change to it (all made in this file).
struct KeyBit {
    int key;
    uint32_t bit;
};
KeyBit flatKeys[kControlActionCount * kMaxControlsPerAction];
int flatKeyCount = 0;
uint32_t buttonMasks[kControlActionCount];
bool flatStale = true;

void flatten() {
    flatKeyCount = 0;
    for (int a = 0; a < kControlActionCount; ++a) {
        const ControlBinding& b = ControlMap[a];
        for (int i = 0; i < b.keyCount; ++i) flatKeys[flatKeyCount++] = {b.keys[i], 1u << a};
        buttonMasks[a] = 0;
        for (int i = 0; i < b.buttonCount; ++i) buttonMasks[a] |= 1u << b.buttons[i];
    }
    flatStale = false;
}

// Everything reads the console's map until start-up chooses.
const bool kDefaultsSet = (SetDefaultControls(false), true);

// SDL's key names ("left ctrl"), known once the video system has started.
const std::map<std::string, int>& key_names() {
    static std::map<std::string, int> names;
    if (names.empty()) {
        for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
            const char* name = SDL_GetKeyName((SDLKey)k);
            if (name && *name && std::string(name) != "unknown key") names.emplace(name, k);
        }
    }
    return names;
}

// "joyN" with N a button number 0..31.
bool parse_button(const std::string& word, int* button) {
    if (word.size() < 4 || word.compare(0, 3, "joy") != 0) return false;
    for (size_t i = 3; i < word.size(); ++i)
        if (!std::isdigit((unsigned char)word[i])) return false;
    if (word.size() > 5) return false;
    int n = std::atoi(word.c_str() + 3);
    if (n > 31) return false;
    *button = n;
    return true;
}

// A word of a rejected line as its message shows it: bytes other than
// printable ASCII as \xNN (a NUL would end the message where it is printed)
// and a long word cut short, with its length.
std::string shown(const std::string& word) {
    const size_t kShownBytes = 32;
    std::string out;
    for (size_t i = 0; i < word.size() && i < kShownBytes; ++i) {
        const unsigned char c = (unsigned char)word[i];
        if (c >= 0x20 && c < 0x7f) {
            out += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (word.size() > kShownBytes) out += "... (" + std::to_string(word.size()) + " bytes)";
    return out;
}

// A line's error: "controls.cfg:3: unknown key 'thrsut'".
void reject(std::string* messages, const std::string& source, int line, const std::string& what) {
    *messages += source + ":" + std::to_string(line) + ": " + what + "\n";
}

}  // namespace

bool KeyByName(const std::string& name, int* key) {
    auto it = key_names().find(name);
    if (it == key_names().end()) return false;
    *key = it->second;
    return true;
}

const char* ControlActionName(int action) {
    return action >= 0 && action < kControlActionCount ? kActionNames[action] : "";
}

void SetDefaultControls(bool desktop) {
    for (int a = 0; a < kControlActionCount; ++a) {
        ControlBinding& b = ControlMap[a];
        b.keyCount = 0;
        b.buttonCount = 0;
        for (int k : kDefaults[a].keys) b.keys[b.keyCount++] = k;
        for (int n : desktop ? kDefaults[a].pad : kDefaults[a].console) b.buttons[b.buttonCount++] = n;
    }
    if (desktop) {
        // A desktop keyboard's conventions: the keypad's Enter pauses as
        // Return does, and Backspace is only the menus' Back (a controls
        // file may still make it a fine-turning key).
        ControlBinding& back = ControlMap[CONTROL_BACK];
        back.keys[back.keyCount++] = SDLK_KP_ENTER;
        ControlBinding& fine = ControlMap[CONTROL_FINE];
        int kept = 0;
        for (int i = 0; i < fine.keyCount; ++i)
            if (fine.keys[i] != SDLK_BACKSPACE) fine.keys[kept++] = fine.keys[i];
        fine.keyCount = kept;
        // Volume keys, which the console has as buttons only.
        ControlBinding& louder = ControlMap[CONTROL_VOLUME_UP];
        louder.keys[louder.keyCount++] = SDLK_PAGEUP;
        ControlBinding& softer = ControlMap[CONTROL_VOLUME_DOWN];
        softer.keys[softer.keyCount++] = SDLK_PAGEDOWN;
    }
    ControlPadDirections = desktop;
    flatStale = true;
}

uint32_t ControlsHeld(const uint8_t* keys, uint32_t buttons) {
    if (flatStale) flatten();
    uint32_t held = 0;
    for (int i = 0; i < flatKeyCount; ++i)
        if (keys[flatKeys[i].key]) held |= flatKeys[i].bit;
    if (buttons)
        for (int a = 0; a < kControlActionCount; ++a)
            if (buttons & buttonMasks[a]) held |= 1u << a;
    return held;
}

int ApplyControlsText(const std::string& text, const std::string& source, std::string* messages) {
    std::istringstream lines(text);
    std::string line;
    int number = 0, rejected = 0;
    while (std::getline(lines, line)) {
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        for (char& c : line) c = (char)std::tolower((unsigned char)c);
        std::istringstream words(line);
        std::string action_name;
        if (!(words >> action_name)) continue;

        int action = -1;
        for (int a = 0; a < kControlActionCount; ++a)
            if (action_name == kActionNames[a]) action = a;
        if (action < 0) {
            reject(messages, source, number, "unknown action '" + shown(action_name) + "'");
            ++rejected;
            continue;
        }
        ControlBinding binding = {};
        std::string word, error;
        while (error.empty() && words >> word) {
            int button = 0;
            if (parse_button(word, &button)) {
                if (binding.buttonCount == kMaxControlsPerAction)
                    error = "more than " + std::to_string(kMaxControlsPerAction) + " buttons for " + action_name;
                else
                    binding.buttons[binding.buttonCount++] = button;
                continue;
            }
            std::string key = word;
            for (char& c : key)
                if (c == '_') c = ' ';
            int symbol = 0;
            if (!KeyByName(key, &symbol))
                error = "unknown key or button '" + shown(word) + "'";
            else if (binding.keyCount == kMaxControlsPerAction)
                error = "more than " + std::to_string(kMaxControlsPerAction) + " keys for " + action_name;
            else
                binding.keys[binding.keyCount++] = symbol;
        }
        if (!error.empty()) {
            reject(messages, source, number, error + "; " + action_name + " keeps its controls");
            ++rejected;
            continue;
        }
        ControlMap[action] = binding;
        flatStale = true;
    }
    return rejected;
}

void LoadControlMap(const char* path, bool desktop) {
    SetDefaultControls(desktop);
    std::ifstream in(path);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    std::string messages;
    ApplyControlsText(text.str(), path, &messages);
    if (!messages.empty()) std::fputs(messages.c_str(), stderr);
}

int BackButtonHeld() {
    const ControlBinding& b = ControlMap[CONTROL_BACK];
    for (int i = 0; i < b.buttonCount; ++i)
        if (Host_JoyButton(b.buttons[i])) return 1;
    return 0;
}
