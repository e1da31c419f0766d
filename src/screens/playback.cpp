#include "screens/playback.h"

void HostStartPlayback() {}
