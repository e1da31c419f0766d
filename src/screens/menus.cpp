#include "screens/menus.h"

int attractTimer = 1000;

int HostMenuStep() { return 0; }

void HostDrawMenu() {}
