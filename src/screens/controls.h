// The controls screen: which keys and console buttons do what.
#pragma once

// The logic branch of STATE_CONTROLS.
void HostControlsStep();
// Draws the screen's text.
void HostDrawControls();
