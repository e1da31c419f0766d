// The controls screen: which keys and buttons do what, as the control map in
// force has it (the console's buttons, a desktop pad's, or the player's
// controls file), and the keyboard's menu keys.  Reached from the main
// menu's "Controls" row; fire, back or a keyboard menu key returns there.
#pragma once

#include <string>
#include <vector>

// One text of the screen with the top-left corner it is drawn at.
struct ControlsText {
    std::string text;
    int x, y;
};

// Every text of the screen below its centred title "Controls", in drawing
// order, for the control map in force.  A list of keys or buttons too wide
// for its column (with the font loaded) is cut short with "...".
std::vector<ControlsText> ControlsScreenTexts();

// SDL's name of a key with each word capitalised: "left ctrl" is
// "Left Ctrl".
std::string KeyLabel(int key);

// The keyboard's menu keys by name: "Return, Enter, Space" and
// "Escape, Backspace"; and the Controls screen's line naming both,
// "Return/Enter/Space confirm, Escape/Backspace back".
std::string MenuConfirmKeysText();
std::string MenuBackKeysText();
std::string MenuKeysLine();

// A short key legend for a keyboard player, one "what: keys" line per
// entry joined by newlines, from the control map in force and the menu
// keys (the browser page shows it beside the game).
std::string KeyLegendText();

// The first key of an action in the control map in force, as KeyLabel
// names it; empty when the action has no key.
std::string ActionKeyLabel(int action);

// The one-line key hint of a new player's first game ("X thrust, Left/Right
// turn, Escape pause"), from the control map in force.
std::string KeyHintLine();

// How To Play on a desktop and in the browser: the goal, the keys of the
// control map in force and the clock, at most 22 characters a line.
std::vector<std::string> HowToPlayLines();

// The logic branch of STATE_CONTROLS.
void HostControlsStep();
// Draws the title and the table.
void HostDrawControls();
