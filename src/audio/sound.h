// Sound effects by number and the music playlist.
//
// Nine WAV effects are loaded from sounds/ at start-up; the music files are
// listed once from the directory that musicdir.cfg names ("music" without
// it) and one of them, chosen at random, loops while a game runs.  A missing
// effect switches sound and music off for the rest of the run.
#pragma once

#include <cstdio>

struct Mix_Chunk;
struct _Mix_Music;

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
constexpr int kMusicPathSize = 256;  // a path of at most 255 characters

extern int soundEnabled;
extern Mix_Chunk* sounds[kNumSounds];
extern char fnames[kMaxMusicFiles][kMusicPathSize];
extern int NumMusicFiles;
extern _Mix_Music* music;

// soundEnabled = 1, then scanMusic and loadSounds.  Needs the audio device
// opened before.
void initSound();
// Lists the music of the directory named by musicdir.cfg in the working
// directory.
void scanMusic();
// The directory named by the first usable line of the file at cfgPath (its
// first word), or "music" without the file or such a line.  dir holds 256
// bytes.
void MusicDirFromConfig(const char* cfgPath, char* dir);
// Fills fnames with dir + "/" + name for the first 64 entries of dir (in the
// order the system lists them) whose extension is .it, .xm, .mod, .mp3 or
// .ogg in any case.  Paths longer than 255 characters are skipped.  Sets and
// returns NumMusicFiles; 0 when the directory cannot be opened.
int ListMusicFiles(const char* dir);
// Loads the nine effects from sounds/.  At the first that fails, shows
// "Couldn't load: <path>" on the screen for two seconds, clears soundEnabled
// and loads no more.
void loadSounds();

// The next line of f that is neither blank nor a # comment: a pointer to its
// first non-blank character inside buffer (which holds at least 256 bytes;
// the line's newline stays in it), or null at end of file.  Lines are read
// with at most maximum - 1 characters.
char* Get_Line_PLG(char* buffer, int maximum, FILE* f);

// Halts the music, releases the music and the effects and closes the audio
// device; does nothing when sound is off.
void closeSound();
// Plays effect n once on the first free channel, when sound is on.
void playChunk(int n);
void HostplayChunk(int n);
// Gives every loaded effect the volume sfxVolume.
void SetChunkVolume();
void HostSetSFXVol();
// Sets the music volume to musicVolume.
void HostSetMusicVol();
// Replaces the music by a randomly chosen file (range2), looping; nothing
// when sound is off, musicVolume is 0 or there is no music.
void playMusic();
void HostplayMusic();
// Halts the music when sound is on and music plays.
void stopMusic();
void HoststopMusic();
