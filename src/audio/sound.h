// Sound effects by number and the music playlist.
#pragma once

// Sound numbers.
enum {
    SND_ENGINE = 0,     // loaded, not played
    SND_LEVEL_UP = 1,   // a level passed
    SND_EXPLOSION = 2,  // the ship destroyed
    SND_GAME_OVER = 3,
    SND_MENU_MOVE = 4,
    SND_CONFIRM = 5,
    SND_BEEP0 = 6,
    SND_BEEP2 = 7,
    SND_EXPLOSION2 = 8,
};

constexpr int kNumSounds = 9;
constexpr int kMaxMusicFiles = 64;

extern int soundEnabled;
extern char fnames[kMaxMusicFiles][256];
extern int NumMusicFiles;

void initSound();
void closeSound();
void playChunk(int n);
void HostplayChunk(int n);
void SetChunkVolume();
void HostSetSFXVol();
void HostSetMusicVol();
void playMusic();
void HostplayMusic();
void stopMusic();
void HoststopMusic();
