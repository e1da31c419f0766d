#include "audio/sound.h"

int soundEnabled = 0;
char fnames[kMaxMusicFiles][256];
int NumMusicFiles = 0;

// Placeholders until the sound module lands.
void initSound() {}
void closeSound() {}
void playChunk(int) {}
void HostplayChunk(int n) { playChunk(n); }
void SetChunkVolume() {}
void HostSetSFXVol() { SetChunkVolume(); }
void HostSetMusicVol() {}
void playMusic() {}
void HostplayMusic() { playMusic(); }
void stopMusic() {}
void HoststopMusic() { stopMusic(); }
