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

struct ReplayHeader {
    uint32_t format;         // always 1; readers do not check it
    uint32_t seed;           // init_genrand seed of the game
    uint32_t score;          // final score; 0 until the game is finished
    int32_t height;          // final linesClimbed; 0 until finished
    char name[8];            // playerName's first 8 bytes, not terminated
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

// Begins recording the game being started into slot recordSlot and seeds
// the game's generator.
void HostStartRecording();
// The recording step: adds one recorded frame's input to the run-length
// pairs.
void HostRecordFrame(uint8_t input);
// Stores one (count, input) pair; with flush and finish also writes out the
// block and completes the file.
void HostWriteConsoleInput(uint8_t input, bool flush, bool finish);
// With close: closes the replay being played.  Otherwise returns the input
// of the next stored pair and sets tickselapsed to its count, opening the
// file and reading its header first when it is not open (with reseed: the
// generator is seeded from the header).  Past the end of the file the input
// is 0, one frame at a time.
uint8_t HostReadConsoleInput(bool close, bool reseed);

// A playback loads the replay's skill, gravity words and reserved120 into
// the settings record, which is saved at shutdown.  These keep the player's
// own values while a replay runs and put them back when it ends.
void HostSavePlayerSettings();
void HostRestorePlayerSettings();
