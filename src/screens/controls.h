// The controls screen: which keys and console buttons do what.  Reached
// from the main menu's "Controls" row; fire or back returns there.
#pragma once

// One text of the screen with the top-left corner it is drawn at.
struct ControlsText {
    const char* text;
    int x, y;
};

// Every text of the screen below its centred title "Controls", in drawing
// order; kControlsTextCount of them.
extern const ControlsText kControlsTexts[];
extern const int kControlsTextCount;

// The logic branch of STATE_CONTROLS.
void HostControlsStep();
// Draws the title and the table.
void HostDrawControls();
