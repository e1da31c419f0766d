#include "screens/playback.h"

int HostStartPlayback() { return 0; }
