#include "screens/controls.h"

void HostControlsStep() {}
void HostDrawControls() {}
