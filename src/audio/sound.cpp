/*
 * Lists the music files and loads the effects, then plays both through SDL_mixer. initSound fills
 * two global tables, fnames and sounds, and the play calls read them, doing nothing while
 * soundEnabled is 0. One piece of music at a time is held in music, and playMusic frees it before
 * loading the next.
 */
#include "audio/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include "core/display.h"
#include "core/paths.h"
#include "core/screen.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/text.h"

int soundEnabled = 0;
Mix_Chunk* sounds[kNumSounds];
char fnames[kMaxMusicFiles][kMusicPathSize];
int NumMusicFiles = 0;
Mix_Music* music = nullptr;

static const char* const kSoundFiles[kNumSounds] = {
    "engines.wav", "CrystalGlassA.wav", "expl1.wav", "gameover.wav", "beep1.wav",
    "beep3.wav",   "beep0.wav",         "beep2.wav", "expl2.wav",
};

static const char* const kMusicExtensions[] = {".it", ".xm", ".mod", ".mp3", ".ogg"};

char* Get_Line_PLG(char* buffer, int maximum, FILE* f) {
    for (;;) {
        std::memset(buffer, 0, 256);
        // A line longer than maximum - 1 characters comes back in pieces, each judged as a line of
        // its own.
        if (!std::fgets(buffer, maximum, f)) return nullptr;
        char* p = buffer;
        while (*p && std::isspace((unsigned char)*p)) ++p;
        if (*p == 0 || *p == '#') continue;
        return p;
    }
}

void MusicDirFromConfig(const char* cfgPath, char* dir) {
    // The default goes in first, so a missing file or one with only blanks and comments leaves
    // "music" in place.
    std::strcpy(dir, "music");
    FILE* f = std::fopen(cfgPath, "r");
    if (!f) return;
    char line[256];
    const char* first = Get_Line_PLG(line, 255, f);
    if (first) std::sscanf(first, "%255s", dir);
    std::fclose(f);
}

static bool is_music_name(const char* name) {
    // Only the last dot counts: "song.OGG" is taken, "song.ogg.txt" is not.
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (const char* ext : kMusicExtensions)
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

int ListMusicFiles(const char* dir) {
    // Reset before the directory is opened, so a failed open leaves an empty list, which playMusic
    // takes as no music.
    NumMusicFiles = 0;
    DIR* d = opendir(DataPath(dir));
    if (!d) return 0;
    const size_t dirLength = std::strlen(dir);
    while (NumMusicFiles < kMaxMusicFiles) {
        struct dirent* entry = readdir(d);
        if (!entry) break;
        if (!is_music_name(entry->d_name)) continue;
        // A path that would not fit an entry whole is left out rather than
        // cut short.
        if (dirLength + 1 + std::strlen(entry->d_name) > kMusicPathSize - 1) continue;
        // The entry keeps dir as it was given; playMusic passes it through DataPath when it loads
        // the file. With dir "music", names of up to 249 characters fit (5 + 1 + 249 = 255).
        std::snprintf(fnames[NumMusicFiles], kMusicPathSize, "%s/%s", dir, entry->d_name);
        ++NumMusicFiles;
    }
    closedir(d);
    return NumMusicFiles;
}

void scanMusic() {
    char dir[256];
    MusicDirFromConfig(DataPath("musicdir.cfg"), dir);
    ListMusicFiles(dir);
}

void loadSounds() {
    for (int i = 0; i < kNumSounds; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "sounds/%s", kSoundFiles[i]);
        sounds[i] = Mix_LoadWAV(DataPath(path));
        if (sounds[i]) continue;
        char message[128];
        std::snprintf(message, sizeof message, "Couldn't load: %s\n", path);
        if (screenBufferH) {
            drawText(screenBufferH, message, 0, 0, 255, 255, 255);
            Display_Present();
        }
        Host_Delay(2000);
        soundEnabled = 0;
        return;
    }
}

void initSound() {
    // Set before loadSounds, which clears it again when an effect fails to load.
    soundEnabled = 1;
    scanMusic();
    loadSounds();
}

void closeSound() {
    if (!soundEnabled) return;
    if (Mix_PlayingMusic()) Mix_HaltMusic();
    if (music) Mix_FreeMusic(music);
    music = nullptr;
    // Taken by reference so that the null reaches the table: playChunk then skips the slot instead
    // of playing a freed chunk. Chunks are freed before the device closes.
    for (Mix_Chunk*& chunk : sounds) {
        if (chunk) Mix_FreeChunk(chunk);
        chunk = nullptr;
    }
    Mix_CloseAudio();
}

void playChunk(int n) {
    if (!soundEnabled || n < 0 || n >= kNumSounds || !sounds[n]) return;
    Mix_PlayChannel(-1, sounds[n], 0);
}

void HostplayChunk(int n) {
    playChunk(n);
}

void SetChunkVolume() {
    for (Mix_Chunk* chunk : sounds)
        if (chunk) Mix_VolumeChunk(chunk, GlobalState.sfxVolume);
}

void HostSetSFXVol() {
    SetChunkVolume();
}

void HostSetMusicVol() {
    Mix_VolumeMusic(GlobalState.musicVolume);
}

void playMusic() {
    // These checks come before the halt, so a call at volume 0 leaves the current music as it is.
    // An empty list must stop here, or the range below would be 0 to -1.
    if (!soundEnabled || GlobalState.musicVolume == 0 || NumMusicFiles == 0) return;
    if (Mix_PlayingMusic()) Mix_HaltMusic();
    if (music) Mix_FreeMusic(music);
    music = nullptr;
    int i = range2(0, NumMusicFiles - 1);
    music = Mix_LoadMUS(DataPath(fnames[i]));
    // A file that fails to load leaves music null and the game silent until the next call;
    // soundEnabled stays set.
    if (music) Mix_PlayMusic(music, -1);
}

void HostplayMusic() {
    playMusic();
}

void stopMusic() {
    if (soundEnabled && Mix_PlayingMusic()) Mix_HaltMusic();
}

void HoststopMusic() {
    stopMusic();
}
