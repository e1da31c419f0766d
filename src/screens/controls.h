// The controls screen: which keys and buttons do what, as the control map in
// force has it (the console's buttons, a desktop pad's, or the player's
// controls file).  Reached from the main menu's "Controls" row; fire or back
// returns there.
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

// The logic branch of STATE_CONTROLS.
void HostControlsStep();
// Draws the title and the table.
void HostDrawControls();
