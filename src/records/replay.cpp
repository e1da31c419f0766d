#include "records/replay.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/daily.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/safe_file.h"
#include "core/state.h"

uint8_t InputKeys[kReplayBlockSize];
int InputKeysPos = 0;
int tickselapsed = 0;
uint8_t Console_previnput = 0;
int RecordFirstFrame = 0;
FILE* recordFile = nullptr;
FILE* playbackFile = nullptr;

char replay_filename[256];
int PlaybackSlot = 0;
int savedSkillLevel = 0;

namespace {

// The player's own values of the settings that a playback overwrites.
int32_t savedParticleGravityX, savedParticleGravityY;
int32_t savedShipGravityX, savedShipGravityY;
int32_t savedReserved120;
bool playbackActive = false;

// Blocks written to the recording, and bytes read from the replay being
// played: both stop at the largest replay there is.
long recordedBlocks = 0;
long playbackBytes = 0;

// The recording being made lost a write (or its file could not be made),
// and the last finished recording that took its slot.
bool recordFailed = false;
bool recordSaved = false;
// HostSetNextRecordingSeed's seed, until a recording takes it.
bool nextSeedSet = false;
uint32_t nextSeed = 0;

// Writes to the recording; a short write marks the whole recording failed.
void put_bytes(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, recordFile) != size) recordFailed = true;
}

void put_word(uint32_t v) { put_bytes(&v, 4); }

// Writes the block in memory to the recording and starts an empty one.
// Only the file that this recording created is ever written: without it
// (it could not be created) the block stays in memory and false comes back.
// A recording that reached the largest replay keeps its blocks from then on
// in memory too, so its file never grows past what a playback accepts.
bool write_block() {
    if (!recordFile || recordedBlocks >= kReplayMaxBlocks) return false;
    put_bytes(InputKeys, kReplayBlockSize);
    std::memset(InputKeys, 0, sizeof InputKeys);
    InputKeysPos = 0;
    ++recordedBlocks;
    return true;
}

// The next pair from the replay being read.  The unread rest of a short
// block reads as zero bytes, and count-0 pairs are skipped, so a file that
// ends early gives input 0 instead of stale bytes.
uint8_t next_pair() {
    for (;;) {
        if (InputKeysPos >= kReplayBlockSize - 1) {
            std::memset(InputKeys, 0, sizeof InputKeys);
            // The file was checked when the playback began; should it have
            // grown since, nothing past the largest replay is read.
            size_t got = playbackFile && playbackBytes < kReplayMaxBytes
                             ? std::fread(InputKeys, 1, kReplayBlockSize, playbackFile)
                             : 0;
            playbackBytes += (long)got;
            InputKeysPos = 0;
            if (got == 0) {
                // Past the end: input 0 for this frame, and ask again next frame.
                InputKeysPos = kReplayBlockSize;
                tickselapsed = 1;
                return 0;
            }
        }
        const uint8_t count = InputKeys[InputKeysPos];
        const uint8_t input = InputKeys[InputKeysPos + 1];
        InputKeysPos += 2;
        if (count != 0) {
            tickselapsed = count;
            return input;
        }
    }
}

}  // namespace

char* ReplaySlotName(char* buffer, int slot) {
    std::sprintf(buffer, "replay%d", slot);
    return buffer;
}

char* ReplayRecordingName(char* buffer, int slot) {
    std::sprintf(buffer, "replay%d.tmp", slot);
    return buffer;
}

int ReplayReadHeader(const char* path, ReplayHeader* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    ReplayHeader h;
    const bool whole = std::fread(&h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    if (!whole) return 0;
    *out = h;
    return 1;
}

int ReplayHeaderPlayable(const ReplayHeader& h) {
    return h.gameMode >= 1 && h.gameMode <= 3 && h.skillLevel >= 0 && h.skillLevel <= 1 ? 1 : 0;
}

const char* ReplayCheckFile(const char* path, ReplayHeader* out) {
    // The size is taken from the open file, so what is checked is what is read.
    FILE* f = std::fopen(path, "rb");
    if (!f) return "cannot be opened";
    struct stat st;
    const char* why = nullptr;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size > kReplayMaxBytes)
        why = "larger than any replay";
    else if (std::fread(out, 1, sizeof *out, f) != sizeof *out)
        why = "shorter than a replay header";
    else if (!ReplayHeaderPlayable(*out))
        why = kReplayNamesNoGame;
    std::fclose(f);
    return why;
}

void HostStartRecording() {
    const GlobalStateRecord& g = GlobalState;
    char name[24];
    // The game is recorded aside: the slot's old replay stays until this
    // game has ended and takes its place, so a game quit halfway loses
    // nothing.  The recording file is made new (core/safe_file.h).
    if (recordFile) std::fclose(recordFile);
    recordedBlocks = 0;
    recordSaved = false;
    uint32_t seed = Host_GetTicks() - 0x10000000u;
    if (nextSeedSet) {
        seed = nextSeed;
        nextSeedSet = false;
    } else {
        // A game started from the clock never passes for a daily game.
        int64_t day;
        while (DailyOfGame(seed, g.gameMode, g.skillLevel, &day)) ++seed;
    }
    recordFile = CreateFresh(ReplayRecordingName(name, g.recordSlot));
    recordFailed = recordFile == nullptr;
    if (recordFile) {
        put_word(1);
        put_word(seed);
        put_word(0);
        put_word(0);
        put_bytes(g.playerName, 8);
        put_word((uint32_t)g.gameMode);
        put_word((uint32_t)g.skillLevel);
        put_word((uint32_t)g.particleGravityX);
        put_word((uint32_t)g.particleGravityY);
        put_word((uint32_t)g.shipGravityX);
        put_word((uint32_t)g.shipGravityY);
        put_word((uint32_t)g.reserved120);
        std::memset(InputKeys, 0, sizeof InputKeys);
    }
    init_genrand(seed);
}

void HostSetNextRecordingSeed(uint32_t seed) {
    nextSeed = seed;
    nextSeedSet = true;
}

int HostRecordingActive() { return recordFile ? 1 : 0; }

int HostRecordingFailed() { return recordFailed ? 1 : 0; }

int HostRecordingSaved() { return recordSaved ? 1 : 0; }

void HostAbandonRecording() {
    if (!recordFile) return;
    char name[24];
    DiscardFresh(recordFile, ReplayRecordingName(name, GlobalState.recordSlot));
    recordFile = nullptr;
    SyncFolderOf(name);
}

void HostRemoveLeftoverRecordings() {
    char name[24];
    for (int slot = 0; slot <= 9; ++slot) unlink(ReplayRecordingName(name, slot));
}

void HostRecordFrame(uint8_t input) {
    if (RecordFirstFrame) {
        Console_previnput = input;
        RecordFirstFrame = 0;
    }
    if (input == Console_previnput) {
        tickselapsed += 1;
        if (tickselapsed == kReplayMaxRun) HostWriteConsoleInput(input, false, false);
        return;
    }
    // The run that just ended was already stored whole when it reached
    // exactly 255 frames: then there is nothing left of it to store.
    if (tickselapsed > 0) HostWriteConsoleInput(Console_previnput, false, false);
    Console_previnput = input;
    tickselapsed = 1;
}

void HostWriteConsoleInput(uint8_t input, bool flush, bool finish) {
    // A count of 0 stands for no frame at all and is never stored.
    if (tickselapsed > 0) {
        // A full block goes to the file first.  If there is no file, or it
        // has reached the largest replay, the pair is lost (the block stays
        // in memory) and the recording can no longer be kept.
        if (InputKeysPos >= kReplayBlockSize - 1 && !write_block()) {
            recordFailed = true;
            tickselapsed = 0;
            return;
        }
        InputKeys[InputKeysPos] = (uint8_t)tickselapsed;
        InputKeys[InputKeysPos + 1] = input;
        InputKeysPos += 2;
    }
    tickselapsed = 0;
    if (!flush) return;

    // The block holding the game's last pair is written too, even when it
    // is a fresh block that holds nothing else.
    if (!write_block()) recordFailed = true;
    if (finish && recordFile) {
        if (std::fseek(recordFile, 8, SEEK_SET) != 0) recordFailed = true;
        put_word(GlobalState.score);
        put_word((uint32_t)GlobalState.linesClimbed);
        // The name too: a player without one is asked for it as the game
        // ends, before its replay is finished.
        put_bytes(GlobalState.playerName, 8);
        // The finished game reaches storage whole before it takes the
        // slot's name; a recording that lost any write is dropped, and the
        // slot keeps the replay it had.
        char from[24], to[16];
        ReplayRecordingName(from, GlobalState.recordSlot);
        ReplaySlotName(to, GlobalState.recordSlot);
        if (recordFailed) {
            DiscardFresh(recordFile, from);
            SyncFolderOf(from);
        } else {
            recordSaved = CommitFresh(recordFile, from, to);
            recordFailed = !recordSaved;
        }
        recordFile = nullptr;
    }
}

uint8_t HostReadConsoleInput(bool close, bool reseed) {
    if (close) {
        if (playbackFile) std::fclose(playbackFile);
        playbackFile = nullptr;
        return 0;
    }
    if (!playbackFile) {
        playbackFile = std::fopen(replay_filename, "rb");
        if (!playbackFile) {
            // The replay went away: the game goes on under live control,
            // with the player's own settings and without a recording.
            HostEndPlayback();
            GlobalState.playMode = 0;
            return 0;
        }
        playbackBytes = 0;
        // A playback starts only from a whole header (HostStartPlayback
        // checks it), so a short one here changes nothing.
        ReplayHeader h;
        if (std::fread(&h, 1, sizeof h, playbackFile) == sizeof h) {
            GlobalStateRecord& g = GlobalState;
            g.gameMode = h.gameMode;
            g.skillLevel = h.skillLevel;
            g.particleGravityX = h.particleGravityX;
            g.particleGravityY = h.particleGravityY;
            g.shipGravityX = h.shipGravityX;
            g.shipGravityY = h.shipGravityY;
            g.reserved120 = h.reserved120;
            if (reseed) init_genrand(h.seed);
        }
        InputKeysPos = kReplayBlockSize;  // the first block is read now
    }
    return next_pair();
}

void HostBeginPlayback() {
    // A playback begun over another one keeps the player's values saved by
    // the first, never the first replay's.
    if (playbackActive) return;
    playbackActive = true;
    const GlobalStateRecord& g = GlobalState;
    savedSkillLevel = g.skillLevel;
    savedParticleGravityX = g.particleGravityX;
    savedParticleGravityY = g.particleGravityY;
    savedShipGravityX = g.shipGravityX;
    savedShipGravityY = g.shipGravityY;
    savedReserved120 = g.reserved120;
}

void HostEndPlayback() {
    if (playbackFile) std::fclose(playbackFile);
    playbackFile = nullptr;
    if (!playbackActive) return;
    playbackActive = false;
    GlobalStateRecord& g = GlobalState;
    g.skillLevel = savedSkillLevel;
    g.particleGravityX = savedParticleGravityX;
    g.particleGravityY = savedParticleGravityY;
    g.shipGravityX = savedShipGravityX;
    g.shipGravityY = savedShipGravityY;
    g.reserved120 = savedReserved120;
}

int HostPlaybackActive() { return playbackActive ? 1 : 0; }
