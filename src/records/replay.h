// Replays: every live game is recorded as its generator seed, the settings
// that shape play and the per-frame input byte as run-length pairs; a replay
// is played back by re-seeding, restoring those settings and feeding the
// stored bytes to the flight model.
//
// File layout (little-endian, raw 32-bit words): a 52-byte header, then one
// or more 2000-byte blocks of 1000 (count, input) pairs.  A pair supplies its
// input for count frames of play, 1..255; the bytes after the game's last
// pair are zero.  The recorder never stores a count-0 pair, and the player
// skips one if an older file holds it.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kReplayHeaderSize = 52;
constexpr int kReplayBlockSize = 2000;  // bytes: 1000 pairs
constexpr int kReplayMaxRun = 255;      // frames one pair can hold
// The largest replay a game writes and a playback accepts: the header and
// 32 768 blocks (64 MiB).  A block holds at least 1000 frames of play, so a
// game whose input changed in every single frame would have to go on for
// over 227 hours to fill it; the recorder stops adding blocks there, and
// anything larger is not a replay.  The bound keeps a device or a huge file
// from tying up the game or the verifier.
constexpr long kReplayMaxBlocks = 32768;
constexpr long kReplayMaxBytes = kReplayHeaderSize + kReplayMaxBlocks * kReplayBlockSize;

struct ReplayHeader {
    uint32_t format;         // always 1; readers do not check it
    uint32_t seed;           // init_genrand seed of the game
    uint32_t score;          // final score; 0 until the game is finished
    int32_t height;          // final linesClimbed; 0 until finished
    char name[8];            // playerName's first 8 bytes as the game ended, not terminated
    int32_t gameMode;        // 1..3
    int32_t skillLevel;      // 0..1
    int32_t particleGravityX;
    int32_t particleGravityY;
    int32_t shipGravityX;
    int32_t shipGravityY;
    int32_t reserved120;
};
static_assert(sizeof(ReplayHeader) == kReplayHeaderSize, "replay header must stay 52 bytes");

// Reads the header of the replay at path.  Returns 1 when all 52 bytes were
// read, 0 when the file cannot be opened or is shorter.
int ReplayReadHeader(const char* path, ReplayHeader* out);
// Checks that path can be played: a regular file of at most kReplayMaxBytes
// with a whole, playable header, which goes to *out.  Returns null when it
// can, else why not (a short phrase, "not a regular file" for example).
// A whole header that names no game comes back as kReplayNamesNoGame itself,
// so a caller can tell it from a file it could not read.  Nothing past the
// header is read.
inline constexpr char kReplayNamesNoGame[] = "names no game mode and skill";
const char* ReplayCheckFile(const char* path, ReplayHeader* out);
// 1 when a playback can be started from this header: a game mode of 1..3
// and a skill level of 0..1.
int ReplayHeaderPlayable(const ReplayHeader& h);

// Shared by recorder and player (only one is active at a time).
extern uint8_t InputKeys[kReplayBlockSize];  // the current block
extern int InputKeysPos;      // first byte of the next pair, even, 0..2000
// Recording: frames counted in the current run.  Playback: frames left for
// the current pair; may reach -1.
extern int tickselapsed;
extern uint8_t Console_previnput;  // recording: the input of the current run
extern int RecordFirstFrame;       // 1 from game start to the first recorded frame
extern FILE* recordFile;           // the replay being written, or null
extern FILE* playbackFile;         // the replay being read, or null

// The path of the replay to play back.
extern char replay_filename[256];
// The slot shown on the main menu's "Replay Game" row, 0..9; not saved.
extern int PlaybackSlot;
// skillLevel as it was before a playback.
extern int savedSkillLevel;

// Writes the name of a replay slot's file ("replay%d") into buffer.
char* ReplaySlotName(char* buffer, int slot);
// The file a slot's game is recorded into ("replay%d.tmp").  It takes the
// slot's name only when the game has ended, so the slot never holds a game
// that did not reach its end, whatever stopped it.
char* ReplayRecordingName(char* buffer, int slot);

// Begins recording the game being started into slot recordSlot and seeds
// the game's generator.  The slot's old replay stays until this game has
// ended and its recording takes the slot.
void HostStartRecording();
// The seed of the next recording started (a daily game's, core/daily.h),
// used once.  Without it a recording takes its seed from the clock, moved
// on past any seed that would make the game a day's daily game.
void HostSetNextRecordingSeed(uint32_t seed);
// 1 from the start of a recording whose file was created until the game is
// finished or abandoned.  A game that is not being recorded writes no
// replay and is not offered to the high score table.
int HostRecordingActive();
// 1 when the current or last recording cannot be kept: its file could not
// be created, a write to it failed, or it could not be put in its slot.
// Cleared when the next recording starts.
int HostRecordingFailed();
// 1 when the last finished recording took its slot whole; 0 from the
// start of the next recording.  Only such a game may enter a table.
int HostRecordingSaved();
// Ends a recording without keeping it (the game was abandoned, or the
// program is closing in mid-game): its file is deleted.
void HostAbandonRecording();
// Deletes recordings left behind by a program that was killed in mid-game.
void HostRemoveLeftoverRecordings();
// The recording step: adds one recorded frame's input to the run-length
// pairs.
void HostRecordFrame(uint8_t input);
// Stores one (count, input) pair; with flush and finish also writes out the
// block and completes the file: when every write to it succeeded it takes
// the slot's name, else it is deleted and the slot keeps its old replay.
void HostWriteConsoleInput(uint8_t input, bool flush, bool finish);
// With close: closes the replay being played.  Otherwise returns the input
// of the next stored pair and sets tickselapsed to its count, opening the
// file and reading its header first when it is not open (with reseed: the
// generator is seeded from the header).  Past the end of the file the input
// is 0, one frame at a time.
uint8_t HostReadConsoleInput(bool close, bool reseed);

// A playback loads the replay's skill, gravity words and reserved120 into
// the settings record, which is saved at shutdown.  HostBeginPlayback keeps
// the player's own values; HostEndPlayback closes the replay and puts them
// back.  Every way out of a playback (back, the end of its game, the pause
// menu, closing the program, a replay that went away) goes through
// HostEndPlayback, so the player's settings never keep a replay's values.
// It does nothing when no playback is running.
void HostBeginPlayback();
void HostEndPlayback();
// 1 between HostBeginPlayback and HostEndPlayback.
int HostPlaybackActive();
