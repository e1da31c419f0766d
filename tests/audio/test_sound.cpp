/*
 * Tests the sound module against real files in scratch directories: choosing the music folder,
 * listing its tracks, then loading, playing and releasing effects and music. The configuration and
 * listing tests need no audio device; the others run in a fixture that opens one and resets the
 * module afterwards. The module looks for its files relative to the working directory, so a test
 * writes them first, enters the directory next and only then calls initSound or scanMusic. Results
 * are read from shared globals such as fnames, NumMusicFiles, sounds and music.
 */
#include "audio/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/system_font.h"
#include "support.h"

using testing_support::SavedGlobals;
using testing_support::ScratchDir;
using testing_support::ScratchScreen;
using testing_support::SystemFont;

namespace {

// The order matters: with expl1.wav (entry 2) missing, the test of a missing sound expects entries
// 0 and 1 loaded and the rest null.
const char* const kSoundNames[kNumSounds] = {
    "engines.wav", "CrystalGlassA.wav", "expl1.wav", "gameover.wav", "beep1.wav",
    "beep3.wav",   "beep0.wav",         "beep2.wav", "expl2.wav",
};

// Appends the low byte first, as RIFF files want it: 22050 (0x5622) becomes 22 56 00 00 in hex.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
}

// A mono 16-bit 22050 Hz PCM WAV of the given number of samples (a quiet
// square wave).
std::string wav(int samples) {
    std::string s = "RIFF";
    // RIFF counts the bytes after this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data chunk's header, then 2 per sample. 22050 samples give 44136.
    put32(s, (uint32_t)(36 + samples * 2));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);       // PCM
    put16(s, 1);       // mono
    put32(s, 22050);
    put32(s, 44100);   // bytes per second
    put16(s, 2);       // block align
    put16(s, 16);      // bits per sample
    s += "data";
    put32(s, (uint32_t)(samples * 2));
    // The sign changes every 50 samples, so a full wave takes 100 samples, about 220 Hz. The cast
    // keeps the two's complement bits of -2000.
    for (int i = 0; i < samples; ++i) put16(s, (uint16_t)((i / 50) % 2 ? 2000 : -2000));
    return s;
}

// Runs in dir for its lifetime, then returns to where it was.
class InDirectory {
public:
    // Declare it after a local ScratchDir: it is then destroyed first, and the process has left
    // the directory before the ScratchDir goes.
    explicit InDirectory(const std::string& dir) {
        // An empty saved_ marks that the old directory is unknown, and the destructor then changes
        // nothing.
        if (!getcwd(saved_, sizeof saved_)) saved_[0] = 0;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() {
        if (saved_[0]) {
            EXPECT_EQ(chdir(saved_), 0);
        }
    }

private:
    char saved_[4096];
};

// A failed ASSERT returns only from this helper; the calling test records the failure but runs on.
void make_dir(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

// A set, because directory order is not fixed. Duplicates would merge in it, so the tests check
// the count separately.
std::set<std::string> listed() {
    std::set<std::string> out;
    for (int i = 0; i < NumMusicFiles; ++i) out.insert(fnames[i]);
    return out;
}

TEST(MusicConfig, FirstWordOfTheFirstUsableLine) {
    const struct {
        const char* content;
        const char* dir;
    } cases[] = {
        {"# my music\n\n   tunes other\n", "tunes"},
        {"\t# indented comment\n \t \nplaylist\nsecond\n", "playlist"},
        {"# only a comment\n\n   \n", "music"},
        {"", "music"},
        {"last line without newline", "last"},
        {"/abs/path/songs\n", "/abs/path/songs"},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        d.write("musicdir.cfg", c.content);
        char dir[256];
        // The filler makes a result that was not written or not terminated fail the comparison.
        std::memset(dir, 'x', sizeof dir);
        MusicDirFromConfig(d.file("musicdir.cfg").c_str(), dir);
        EXPECT_STREQ(dir, c.dir) << c.content;
    }
    ScratchDir empty;
    char dir[256];
    MusicDirFromConfig(empty.file("musicdir.cfg").c_str(), dir);
    EXPECT_STREQ(dir, "music");
    // An oversized first line: the name is its first 254 characters, never
    // more than the 256 bytes of dir.
    empty.write("musicdir.cfg", std::string(5000, 'm') + "\n");
    MusicDirFromConfig(empty.file("musicdir.cfg").c_str(), dir);
    EXPECT_EQ(std::string(dir), std::string(254, 'm'));
}

TEST(MusicConfig, GetLineSkipsBlanksAndCommentsAndKeepsTheNewline) {
    ScratchDir d;
    d.write("f", "\n  # note\n   word one\n#x\nlast");
    FILE* f = std::fopen(d.file("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[256];
    char* line = Get_Line_PLG(buffer, 255, f);
    ASSERT_NE(line, nullptr);
    // The line is not moved to the front: the result points into the caller's buffer, past the
    // three leading spaces, and the next call with that buffer overwrites it.
    EXPECT_EQ(line, buffer + 3);
    EXPECT_STREQ(line, "word one\n");
    line = Get_Line_PLG(buffer, 255, f);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(Get_Line_PLG(buffer, 255, f), nullptr);
    std::fclose(f);
}

TEST(MusicList, TakesTheMusicExtensionsInAnyCase) {
    ScratchDir d;
    for (const char* name : {"a.MP3", "b.Ogg", "c.wav", "mp3", "d.it", "e.XM", "f.mod",
                             "g.mp3.bak", "h.ogg.mp3", "i.modx"})
        d.write(name, "x");
    // Four of the ten names must be refused: c.wav, mp3 (no dot), g.mp3.bak (only the last
    // extension counts) and i.modx.
    EXPECT_EQ(ListMusicFiles(d.path().c_str()), 6);
    EXPECT_EQ(NumMusicFiles, 6);
    std::set<std::string> want;
    for (const char* name : {"a.MP3", "b.Ogg", "d.it", "e.XM", "f.mod", "h.ogg.mp3"})
        want.insert(d.path() + "/" + name);
    EXPECT_EQ(listed(), want);
}

TEST(MusicList, StopsAtSixtyFourInDirectoryOrder) {
    ScratchDir d;
    for (int i = 0; i < 70; ++i) d.write("song" + std::to_string(i) + ".ogg", "x");
    d.write("readme.txt", "x");
    std::vector<std::string> order;
    // The expected order is read from the directory itself, since readdir promises no sorting; the
    // list must hold the first 64 of these 70 names.
    DIR* dir = opendir(d.path().c_str());
    ASSERT_NE(dir, nullptr);
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ogg") order.push_back(name);
    }
    closedir(dir);
    ASSERT_EQ(order.size(), 70u);

    ASSERT_EQ(ListMusicFiles(d.path().c_str()), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fnames[i], d.path() + "/" + order[(size_t)i]) << i;
}

TEST(MusicList, PathsLongerThanAnEntryAreSkippedWhole) {
    ScratchDir d;
    // An entry holds 255 characters and the terminator. With a directory path of 20 characters and
    // the slash, 234 are left for the name: fits has 230 + 4 = 234, tooLong 231 + 4 = 235.
    const size_t room = 255 - (d.path().size() + 1);  // name length that just fits
    ASSERT_GT(room, 10u);
    // Keeps tooLong, one character over room, within the 255 bytes file systems commonly allow for
    // a name, so the file can be created.
    ASSERT_LE(room, 250u);
    std::string fits = std::string(room - 4, 'f') + ".mod";
    std::string tooLong = std::string(room - 3, 'l') + ".mod";
    d.write(fits, "x");
    d.write(tooLong, "x");
    d.write("short.xm", "x");
    std::memset(fnames, 'z', sizeof fnames);
    ASSERT_EQ(ListMusicFiles(d.path().c_str()), 2);
    std::set<std::string> want = {d.path() + "/" + fits, d.path() + "/short.xm"};
    EXPECT_EQ(listed(), want);
    for (int i = 0; i < 2; ++i) EXPECT_LE(std::strlen(fnames[i]), 255u);
    // The entry after the last one stored is untouched.
    EXPECT_EQ(fnames[2][0], 'z');
}

TEST(MusicList, MissingDirectoryListsNothing) {
    ScratchDir d;
    // A stale count, to show that a failed listing resets it.
    NumMusicFiles = 5;
    EXPECT_EQ(ListMusicFiles(d.file("nothing-here").c_str()), 0);
    EXPECT_EQ(NumMusicFiles, 0);
}

TEST(MusicList, ScanWorksRelativeToTheWorkingDirectory) {
    {
        ScratchDir d;
        d.write("musicdir.cfg", "# where the music is\n\n   tunes other\n");
        // Both folders exist, so finding only the track in tunes shows that the configured folder
        // replaces the default instead of adding to it.
        make_dir(d.file("tunes"));
        make_dir(d.file("music"));
        d.write("tunes/x.mod", "x");
        d.write("music/y.ogg", "x");
        InDirectory here(d.path());
        scanMusic();
        ASSERT_EQ(NumMusicFiles, 1);
        EXPECT_STREQ(fnames[0], "tunes/x.mod");
    }
    {
        ScratchDir d;
        make_dir(d.file("music"));
        d.write("music/y.ogg", "x");
        InDirectory here(d.path());
        scanMusic();
        ASSERT_EQ(NumMusicFiles, 1);
        EXPECT_STREQ(fnames[0], "music/y.ogg");
    }
    {
        ScratchDir d;
        InDirectory here(d.path());
        scanMusic();
        // The block before left one file listed, so 0 also shows that the scan clears the old
        // list.
        EXPECT_EQ(NumMusicFiles, 0);
    }
}

// An opened audio device on SDL's dummy driver, a scratch working directory
// with a sounds/ folder, and the sound module reset afterwards.
struct AudioDevice : ::testing::Test {
    SavedGlobals saved;  // first, so the globals go back last
    ScratchDir dir;
    // The SDL subsystems this fixture started itself; TearDown quits only these and leaves those
    // that were already running.
    Uint32 started = 0;
    bool opened = false;

    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        for (Uint32 sub : {(Uint32)SDL_INIT_AUDIO, (Uint32)SDL_INIT_VIDEO})
            if (!SDL_WasInit(sub) && SDL_InitSubSystem(sub) == 0) started |= sub;
        ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 256), 0) << Mix_GetError();
        opened = true;
        // The two-second notice of a missing sound must not hold up the test.
        Host_UseVirtualClock(0);
        make_dir(dir.file("sounds"));
    }
    void TearDown() override {
        // The device may be closed by now, by closeSound in the test or because opening it failed:
        // TearDown runs even after a fatal failure in SetUp.
        if (Mix_QuerySpec(nullptr, nullptr, nullptr)) {
            Mix_HaltChannel(-1);
            Mix_HaltMusic();
        }
        if (music) Mix_FreeMusic(music);
        music = nullptr;
        // Taken by reference, so that the null is stored in the array and no later test finds a
        // freed chunk.
        for (Mix_Chunk*& c : sounds) {
            if (c) Mix_FreeChunk(c);
            c = nullptr;
        }
        while (Mix_QuerySpec(nullptr, nullptr, nullptr)) Mix_CloseAudio();
        soundEnabled = 0;
        NumMusicFiles = 0;
        if (started) SDL_QuitSubSystem(started);
    }
    // Writes every effect but `except`. Each lasts one second, long enough to be still playing
    // when a test counts the busy channels.
    void write_sounds(const char* except = nullptr) {
        for (const char* name : kSoundNames)
            if (!except || std::strcmp(name, except) != 0)
                dir.write(std::string("sounds/") + name, wav(22050));
    }
};

TEST_F(AudioDevice, AllSoundsLoadAndPlay) {
    write_sounds();
    InDirectory here(dir.path());
    initSound();
    EXPECT_EQ(soundEnabled, 1);
    EXPECT_EQ(NumMusicFiles, 0);  // neither musicdir.cfg nor music/
    for (int i = 0; i < kNumSounds; ++i) EXPECT_NE(sounds[i], nullptr) << i;

    GlobalState.sfxVolume = 37;
    HostSetSFXVol();
    // A volume of -1 only asks for the current one and changes nothing.
    for (int i = 0; i < kNumSounds; ++i) EXPECT_EQ(Mix_VolumeChunk(sounds[i], -1), 37) << i;
    GlobalState.musicVolume = 90;
    HostSetMusicVol();
    EXPECT_EQ(Mix_VolumeMusic(-1), 90);

    EXPECT_EQ(Mix_Playing(-1), 0);
    HostplayChunk(SND_MENU_MOVE);
    playChunk(SND_CONFIRM);
    EXPECT_EQ(Mix_Playing(-1), 2);
    // The numbers just outside both ends of the array must be ignored, leaving the two channels as
    // they were.
    playChunk(-1);
    playChunk(kNumSounds);
    EXPECT_EQ(Mix_Playing(-1), 2);
}

TEST_F(AudioDevice, CloseReleasesEverythingAndClosesTheDevice) {
    write_sounds();
    InDirectory here(dir.path());
    initSound();
    closeSound();
    // TearDown frees whatever is not null, so a pointer left behind here would be freed twice.
    for (int i = 0; i < kNumSounds; ++i) EXPECT_EQ(sounds[i], nullptr) << i;
    EXPECT_EQ(music, nullptr);
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
}

TEST_F(AudioDevice, AMissingSoundSilencesTheGameAfterANotice) {
    write_sounds("expl1.wav");
    dir.write("musicdir.cfg", "tunes\n");
    make_dir(dir.file("tunes"));
    dir.write("tunes/a.ogg", "x");
    ScratchScreen screen;
    SDL_FillRect(screen.surface, nullptr, 0);
    SystemFont f;
    InDirectory here(dir.path());

    testing::internal::CaptureStdout();
    initSound();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(soundEnabled, 0);
    EXPECT_EQ(NumMusicFiles, 1);  // listed before the sounds, kept
    EXPECT_NE(sounds[0], nullptr);
    EXPECT_NE(sounds[1], nullptr);
    for (int i = 2; i < kNumSounds; ++i) EXPECT_EQ(sounds[i], nullptr) << i;

    if (f.ok()) {
        // "Couldn't load: sounds/expl1.wav" in white at the top-left corner.
        int white = 0;
        // Read as 16-bit pixels, 320 to a row with no padding; the screen was cleared to 0, so
        // whatever is not 0 was drawn by the notice.
        const uint16_t* p = (const uint16_t*)screen.surface->pixels;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                if (p[y * 320 + x]) {
                    EXPECT_LT(y, 24);
                    white += p[y * 320 + x] == 0xFFFF;
                }
        EXPECT_GT(white, 0);
    }

    // The game goes on, silent.
    GlobalState.musicVolume = 64;
    // A track is listed and the volume is up, so only soundEnabled can stop playMusic. An
    // unchanged generator shows that it gave up before choosing a track.
    uint32_t before[3];
    std::memcpy(before, randstate, sizeof before);
    playChunk(SND_LEVEL_UP);
    playMusic();
    stopMusic();
    EXPECT_EQ(Mix_Playing(-1), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(std::memcmp(before, randstate, sizeof before), 0);
    // Closing does nothing while sound is off: the effects stay loaded.
    closeSound();
    EXPECT_NE(sounds[0], nullptr);
    EXPECT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
}

TEST_F(AudioDevice, PlayMusicDrawsOnceFromRange2OnlyWhenItCanPlay) {
    soundEnabled = 1;
    NumMusicFiles = 3;
    // None of these files exists, so loading fails after the track is chosen and the draw can be
    // tested without playing anything.
    for (int i = 0; i < 3; ++i) std::snprintf(fnames[i], sizeof fnames[i], "%s", dir.file("gone.ogg").c_str());
    rand_seed(11, 22, 33);

    // The first case can play; each of the others takes away one condition: sound enabled, volume
    // above 0, or a file in the list.
    const struct {
        int enabled, volume, files;
        bool draws;
    } cases[] = {{1, 64, 3, true}, {0, 64, 3, false}, {1, 0, 3, false}, {1, 64, 0, false}};
    for (const auto& c : cases) {
        soundEnabled = c.enabled;
        GlobalState.musicVolume = (int16_t)c.volume;
        NumMusicFiles = c.files;
        uint32_t start[3];
        std::memcpy(start, randstate, sizeof start);
        HostplayMusic();
        uint32_t after[3];
        std::memcpy(after, randstate, sizeof after);
        // Rewinds the generator and makes the expected draw by hand, range2(0, 2) for three files.
        // Equal states then mean exactly that draw was made, or none where draws is false.
        std::memcpy(randstate, start, sizeof start);
        if (c.draws) range2(0, c.files - 1);
        EXPECT_EQ(std::memcmp(after, randstate, sizeof after), 0)
            << c.enabled << " " << c.volume << " " << c.files;
        EXPECT_EQ(music, nullptr);  // an unloadable file plays nothing
        EXPECT_EQ(Mix_PlayingMusic(), 0);
    }
}

TEST_F(AudioDevice, MusicLoopsUntilStoppedOrReplaced) {
    // SDL_mixer recognises a RIFF WAVE file by its contents when the name
    // says nothing it knows, which gives a loadable music file here.
    make_dir(dir.file("music"));
    dir.write("music/loop.mod", wav(22050));
    InDirectory here(dir.path());
    // Tries the file with SDL_mixer directly, so that a build unable to play it skips the test
    // instead of failing it.
    Mix_Music* probe = Mix_LoadMUS("music/loop.mod");
    if (!probe) GTEST_SKIP() << "this SDL_mixer cannot play WAV data as music";
    Mix_FreeMusic(probe);

    scanMusic();
    ASSERT_EQ(NumMusicFiles, 1);
    soundEnabled = 1;
    GlobalState.musicVolume = 64;
    playMusic();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    HostplayMusic();  // the same file may be chosen again: a fresh load
    EXPECT_NE(music, nullptr);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    HoststopMusic();
    EXPECT_EQ(Mix_PlayingMusic(), 0);

    playMusic();
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    // Closed while the track still plays, so closeSound has to stop the music as well as free it.
    closeSound();
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(music, nullptr);
}

}  // namespace
