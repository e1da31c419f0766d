#include "records/replay.h"

char replay_filename[256];
int PlaybackSlot = 0;
int savedSkillLevel = 0;

void HostStartRecording() {}
void HostWriteConsoleInput(uint8_t, bool, bool) {}
uint8_t HostReadConsoleInput(bool, bool) { return 0; }
