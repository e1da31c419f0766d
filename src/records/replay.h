// Replays: every live game is recorded as its generator seed, the settings
// that shape play and the per-frame input byte as run-length pairs; a replay
// is played back by re-seeding, restoring those settings and feeding the
// stored bytes to the flight model.
#pragma once

#include <cstdint>

// The path of the replay to play back.
extern char replay_filename[256];
// The slot shown on the main menu's "Replay Game" row, 0..9; not saved.
extern int PlaybackSlot;
// skillLevel as it was before a playback.
extern int savedSkillLevel;

// Begins recording the game being started into slot recordSlot and seeds
// the game's generator.
void HostStartRecording();
// Stores one (count, input) pair; with flush and finish also writes out the
// block and completes the file.
void HostWriteConsoleInput(uint8_t input, bool flush, bool finish);
// With close: closes the replay being played.  Otherwise returns the input
// of the next stored pair and sets tickselapsed to its count.
uint8_t HostReadConsoleInput(bool close, bool reseed);
