/*
 * Builds replay files in memory, reads their pairs back and prepares the state the record tests
 * run in. ReplayBytes and StoredPairs share one format: zero padding from the first is the end
 * mark for the second. The stream globals are reset both before and after a test, so an open file
 * or leftover position does not reach the next one.
 */
#include "records/records_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sys/stat.h>

#include <SDL.h>

#include "core/fixed.h"
#include "core/platform.h"
#include "core/random.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/levelscript.h"
#include "records/replay.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/ship.h"

namespace records_test {

std::ostream& operator<<(std::ostream& out, const Pair& p) {
    // std::hex stays set on a stream, so std::dec is put back for later numbers; {3, 16} prints as
    // (3, 0x10).
    return out << "(" << p.count << ", 0x" << std::hex << p.input << std::dec << ")";
}

std::string ReplayBytes(const GlobalStateRecord& g, uint32_t seed, uint32_t score, int32_t height,
                        const std::vector<Pair>& pairs) {
    ReplayHeader h;
    h.format = 1;
    h.seed = seed;
    h.score = score;
    h.height = height;
    std::memcpy(h.name, g.playerName, 8);
    h.gameMode = g.gameMode;
    h.skillLevel = g.skillLevel;
    h.particleGravityX = g.particleGravityX;
    h.particleGravityY = g.particleGravityY;
    h.shipGravityX = g.shipGravityX;
    h.shipGravityY = g.shipGravityY;
    h.reserved120 = g.reserved120;
    std::string bytes((const char*)&h, sizeof h);
    std::string blocks;
    for (const Pair& p : pairs) {
        // Only the low byte is kept: a count of 256 would be stored as 0, which StoredPairs takes
        // for the end.
        blocks += (char)p.count;
        blocks += (char)p.input;
    }
    // Division rounded up; without the minimum of 1, an empty pair list would give no block at
    // all.
    size_t whole = std::max<size_t>(1, (blocks.size() + kReplayBlockSize - 1) / kReplayBlockSize);
    blocks.resize(whole * kReplayBlockSize, '\0');
    return bytes + blocks;
}

std::vector<Pair> StoredPairs(const std::string& bytes, bool* zero_tail) {
    std::vector<Pair> pairs;
    size_t i = kReplayHeaderSize;
    // The bound needs both bytes of a pair, so an odd last byte is not read as one.
    for (; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == 0) break;
        pairs.push_back({(uint8_t)bytes[i], (uint8_t)bytes[i + 1]});
    }
    if (zero_tail) {
        *zero_tail = true;
        // i still stands on the count-0 pair, so that pair's input byte must be zero too.
        for (; i < bytes.size(); ++i)
            if (bytes[i] != 0) *zero_tail = false;
    }
    return pairs;
}

static void close_stream() {
    if (recordFile) std::fclose(recordFile);
    if (playbackFile) std::fclose(playbackFile);
    // Cleared because SetUp and TearDown both come here, and a second fclose on the same pointer
    // would be undefined.
    recordFile = playbackFile = nullptr;
    InputKeysPos = 0;
    tickselapsed = 0;
    RecordFirstFrame = 0;
    Console_previnput = 0;
    std::memset(InputKeys, 0, sizeof InputKeys);
}

void RecordsTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Saved before chdir, since TearDown needs it to go back.
    previous_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_EQ(mkdir("HiScore", 0700), 0);
    Settings_Defaults(&GlobalState);
    GlobalState.playMode = 1;
    close_stream();
}

void RecordsTest::TearDown() {
    close_stream();
    ASSERT_EQ(chdir(previous_.c_str()), 0);
}

bool RecordsTest::Exists(const std::string& name) const {
    struct stat st;
    return stat(dir_.file(name).c_str(), &st) == 0;
}

std::vector<std::string> RecordsTest::Listing() const {
    std::vector<std::string> names;
    // The empty name lists the scratch directory itself, so HiScore also appears as an entry.
    for (const std::string& sub : {std::string(""), std::string("HiScore/")}) {
        DIR* d = opendir(dir_.file(sub).c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(sub + n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting lets two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

void ReplayGameTest::SetUp() {
    RecordsTest::SetUp();
    Build_Sin_Cos_Tables();
    Build_Particle_Palette(screen_.surface->format);
    Init_Vector_Shapes();
    NumBackLevels = 0;
    HostInitShip();
    Init_Reset_Particles();
    Init_Reset_Frags();
    inputLatch = 0;
    paused = 0;
    Host_UseScriptedInput();
    Host_ClearScriptedInput();
}

void ReplayGameTest::TearDown() {
    Host_ClearScriptedInput();
    RecordsTest::TearDown();
}

void ReplayGameTest::PlayFrame(bool back) {
    // Set on every call, so a key held in one frame is released in the next unless asked for
    // again.
    Host_SetScriptedKey(SDLK_ESCAPE, back);
    HostSampleInput();
    HostPlayingStep();
    HostDrawVectorShip();
}

}  // namespace records_test
