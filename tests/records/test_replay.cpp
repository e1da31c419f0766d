#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstring>
#include <sys/stat.h>

#include "core/platform.h"
#include "core/random.h"
#include "records/records_fixture.h"
#include "records/replay.h"

namespace records_test {
namespace {

// A run of `frames` recorded frames holding the same input.
struct Hold {
    int input;
    int frames;
};

class ReplayStream : public RecordsTest {
protected:
    // Records a game of the given runs into slot recordSlot as the game
    // start and the flight model do, then finishes it as the game over does.
    void Record(const std::vector<Hold>& runs, bool finish = true) {
        StartRecording();
        for (const Hold& r : runs)
            for (int i = 0; i < r.frames; ++i) HostRecordFrame((uint8_t)r.input);
        if (finish) HostWriteConsoleInput(runs.empty() ? 0 : (uint8_t)runs.back().input, true, true);
    }
    void StartRecording() {
        RecordFirstFrame = 1;
        InputKeysPos = 0;
        tickselapsed = 0;
        Console_previnput = 0;
        HostStartRecording();
    }

    // The inputs that the playback step feeds the flight model in `frames`
    // frames of play.
    std::vector<int> Play(const std::string& file, int frames) {
        HostReadConsoleInput(true, false);
        std::snprintf(replay_filename, sizeof replay_filename, "%s", file.c_str());
        InputKeysPos = 0;
        tickselapsed = 0;
        uint8_t data = 0;
        std::vector<int> inputs;
        for (int i = 0; i < frames; ++i) {
            if (tickselapsed < 1) data = HostReadConsoleInput(false, false);
            tickselapsed -= 1;
            inputs.push_back(data);
        }
        return inputs;
    }

    static std::vector<int> Frames(const std::vector<Hold>& runs) {
        std::vector<int> out;
        for (const Hold& r : runs) out.insert(out.end(), r.frames, r.input);
        return out;
    }
    static std::vector<Hold> Alternating(int frames) {
        std::vector<Hold> runs;
        for (int i = 0; i < frames; ++i) runs.push_back({i % 2 ? 0x01 : 0x61, 1});
        return runs;
    }
};

TEST_F(ReplayStream, RunsBecomePairsOfAtMost255Frames) {
    struct Case {
        const char* what;
        std::vector<Hold> runs;
        std::vector<Pair> pairs;
    };
    const Case cases[] = {
        {"255 then a change", {{0x01, 255}, {0x21, 3}}, {{255, 0x01}, {3, 0x21}}},
        {"256 frames", {{0x01, 256}}, {{255, 0x01}, {1, 0x01}}},
        {"510 then a change", {{0x41, 510}, {0x00, 2}}, {{255, 0x41}, {255, 0x41}, {2, 0x00}}},
        {"a game ending on 255", {{0x11, 7}, {0x01, 255}}, {{7, 0x11}, {255, 0x01}}},
        {"never changing", {{0x81, 600}}, {{255, 0x81}, {255, 0x81}, {90, 0x81}}},
        {"every frame", {{1, 1}, {2, 1}, {1, 1}, {0x80, 1}}, {{1, 1}, {1, 2}, {1, 1}, {1, 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record(c.runs);
        bool zero_tail = false;
        const std::string bytes = Read("replay0");
        EXPECT_EQ(StoredPairs(bytes, &zero_tail), c.pairs) << "no count-0 pair, nothing lost";
        EXPECT_TRUE(zero_tail);
        EXPECT_EQ(bytes.size(), 52u + 2000u);
        EXPECT_EQ(recordFile, nullptr);
    }
}

TEST_F(ReplayStream, The1001stPairStartsTheSecondBlock) {
    // Pairs are stored when the input changes, so frame k stores pair k - 1.
    StartRecording();
    const std::vector<Hold> runs = Alternating(1002);
    for (int i = 0; i < 1001; ++i) HostRecordFrame((uint8_t)runs[i].input);
    EXPECT_EQ(std::ftell(recordFile), 52) << "1000 pairs fill the first block in memory";
    HostRecordFrame((uint8_t)runs[1001].input);
    EXPECT_EQ(std::ftell(recordFile), 52 + 2000) << "the 1001st pair wrote the first block";
    EXPECT_EQ(InputKeysPos, 2);
    EXPECT_EQ(InputKeys[0], 1);
    EXPECT_EQ(InputKeys[1], runs[1000].input);
}

TEST_F(ReplayStream, AGameEndingWithItsLastBlockFullKeepsEveryPair) {
    struct Case { int frames; size_t size; };
    // 1000 pairs fill one block exactly; a 1001st, stored by the finish,
    // needs a second block, which is written too.
    const Case cases[] = {{999, 2052}, {1000, 2052}, {1001, 4052}, {2001, 6052}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::vector<Hold> runs = Alternating(c.frames);
        Record(runs);
        const std::string bytes = Read("replay0");
        EXPECT_EQ(bytes.size(), c.size);
        const std::vector<Pair> pairs = StoredPairs(bytes);
        ASSERT_EQ(pairs.size(), (size_t)c.frames);
        EXPECT_EQ(pairs.back(), (Pair{1, runs.back().input}));
        EXPECT_EQ(Play("replay0", c.frames), Frames(runs));
    }
}

TEST_F(ReplayStream, HeaderFieldsAtTheirOffsets) {
    GlobalStateRecord& g = GlobalState;
    std::memcpy(g.playerName, "ABCDEFGH", 8);  // 8 characters: no terminator stored
    g.playerName[8] = 'X';
    g.gameMode = 3;
    g.skillLevel = 1;
    g.particleGravityX = -5;
    g.particleGravityY = 1234;
    g.shipGravityX = 7;
    g.shipGravityY = 3276;
    g.reserved120 = 0x5A5A;
    g.recordSlot = 7;
    Host_UseVirtualClock(0x10000005u + 40);
    StartRecording();
    for (int i = 0; i < 3; ++i) HostRecordFrame(0x01);

    // The game's generator is seeded from the same tick count.
    const uint32_t seed = 0x10000005u + 40 - 0x10000000u;
    uint32_t drawn[3] = {genrand_int32(), genrand_int32(), genrand_int32()};
    init_genrand(seed);
    for (uint32_t d : drawn) EXPECT_EQ(d, genrand_int32());

    g.score = 4321;
    g.linesClimbed = 99;
    HostWriteConsoleInput(0x01, true, true);
    const std::string bytes = Read("replay7");
    ASSERT_EQ(bytes.size(), 2052u);
    auto word = [&](int offset) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    struct Field { int offset; uint32_t value; const char* name; };
    const Field fields[] = {
        {0, 1, "format"}, {4, seed, "seed"}, {8, 4321, "score"}, {12, 99, "height"},
        {24, 3, "gameMode"}, {28, 1, "skillLevel"}, {32, (uint32_t)-5, "particleGravityX"},
        {36, 1234, "particleGravityY"}, {40, 7, "shipGravityX"}, {44, 3276, "shipGravityY"},
        {48, 0x5A5A, "reserved120"},
    };
    for (const Field& f : fields) EXPECT_EQ(word(f.offset), f.value) << f.name;
    EXPECT_EQ(bytes.substr(16, 8), "ABCDEFGH");
    EXPECT_EQ(StoredPairs(bytes), (std::vector<Pair>{{3, 0x01}}));
}

TEST_F(ReplayStream, PlaybackReadsExactlyTheStoredPairs) {
    const std::vector<std::vector<Hold>> games = {
        {{0x01, 255}, {0x21, 1}, {0x01, 300}},
        {{0x61, 254}, {0x00, 1}, {0x11, 510}, {0x01, 1}},
        {{0x81, 1}, {0x01, 2000}},
    };
    for (const auto& runs : games) {
        Record(runs);
        const std::vector<int> frames = Frames(runs);
        EXPECT_EQ(Play("replay0", (int)frames.size()), frames);
        // The last frame used up the last pair: nothing more was read.
        EXPECT_EQ(tickselapsed, 0);
        EXPECT_EQ(InputKeysPos, 2 * (int)StoredPairs(Read("replay0")).size() % 2000);
    }
}

TEST_F(ReplayStream, PlaybackSkipsCount0PairsOfOlderFiles) {
    // An older recorder stored (0, v) after a run of exactly 255 frames.
    Write("old", ReplayBytes(GlobalState, 1, 0, 0, {{255, 0x01}, {0, 0x01}, {2, 0x21}}));
    std::vector<int> expected(255, 0x01);
    expected.push_back(0x21);
    expected.push_back(0x21);
    EXPECT_EQ(Play("old", 257), expected);
}

TEST_F(ReplayStream, ReadingPastTheEndGivesInput0) {
    // Stale bytes in the block from an earlier replay must not come back.
    std::memset(InputKeys, 0x77, sizeof InputKeys);
    std::string bytes = ReplayBytes(GlobalState, 1, 0, 0, {{3, 0x01}});
    Write("header_only", bytes.substr(0, 52));
    Write("short_block", bytes.substr(0, 52 + 2));
    Write("whole", bytes);
    EXPECT_EQ(Play("header_only", 4), (std::vector<int>{0, 0, 0, 0}));
    std::memset(InputKeys, 0x77, sizeof InputKeys);
    EXPECT_EQ(Play("short_block", 6), (std::vector<int>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Play("whole", 6), (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

TEST_F(ReplayStream, AbandoningARecordingKeepsTheSlotsOldReplay) {
    // What the pause menu's "Main Menu" and closing the program do: the
    // abandoned game is gone, the slot's earlier game stays.
    GlobalState.recordSlot = 4;
    Write("replay4", "an older game");
    Record({{0x01, 20}}, false);
    EXPECT_EQ(HostRecordingActive(), 1);
    EXPECT_EQ(Read("replay4"), "an older game");
    HostAbandonRecording();
    EXPECT_EQ(HostRecordingActive(), 0);
    EXPECT_EQ(Read("replay4"), "an older game");
    EXPECT_FALSE(Exists("replay4.tmp"));
    // The next game records into the slot afresh.
    Record({{0x21, 5}});
    EXPECT_EQ(StoredPairs(Read("replay4")), (std::vector<Pair>{{5, 0x21}}));
}

TEST_F(ReplayStream, AGameTakesItsSlotOnlyOnceItHasEnded) {
    GlobalState.recordSlot = 1;
    Record(Alternating(2600), false);
    // Blocks are written beside the slot while the game goes on.
    std::fflush(recordFile);
    EXPECT_FALSE(Exists("replay1"));
    EXPECT_EQ(Read("replay1.tmp").size(), 52u + 2000u * 2);
    // Killed here: the next start removes what was left.
    std::fclose(recordFile);
    recordFile = nullptr;
    HostRemoveLeftoverRecordings();
    EXPECT_FALSE(Exists("replay1.tmp"));
    EXPECT_FALSE(Exists("replay1"));

    Record({{0x01, 30}});
    EXPECT_FALSE(Exists("replay1.tmp"));
    EXPECT_EQ(StoredPairs(Read("replay1")), (std::vector<Pair>{{30, 0x01}}));
}

// A write that fails (a full disk; here the file size limit) at any point
// of the recording: the game is not kept, the slot keeps its old replay,
// and nothing is left beside it.
TEST_F(ReplayStream, AFailedWriteLosesOnlyTheNewRecording) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*const old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    const struct {
        const char* what;
        rlim_t limit;
        int frames;
    } cases[] = {
        {"a short game, its only write fails", 8, 300},
        {"a long game, its first block lost", 1000, 5000},
        {"a long game, a later block lost", 6000, 5000},
        {"its last block lost", 52 + 3 * 2000 - 1, 2600},
    };
    GlobalState.recordSlot = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("replay3", "the slot's older game");
        StartRecording();
        const struct rlimit small = {c.limit, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int i = 0; i < c.frames; ++i) HostRecordFrame((uint8_t)(i & 1));
        HostWriteConsoleInput(0, true, true);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(HostRecordingFailed(), 1);
        EXPECT_EQ(HostRecordingSaved(), 0);
        EXPECT_EQ(recordFile, nullptr);
        EXPECT_EQ(Read("replay3"), "the slot's older game");
        EXPECT_FALSE(Exists("replay3.tmp"));
    }
    signal(SIGXFSZ, old_handler);
    // The next game that is written whole takes the slot.
    Record({{0x01, 30}});
    EXPECT_EQ(HostRecordingFailed(), 0);
    EXPECT_EQ(HostRecordingSaved(), 1);
    EXPECT_EQ(StoredPairs(Read("replay3")), (std::vector<Pair>{{30, 0x01}}));
}

TEST_F(ReplayStream, ARecordingThatCannotBeCreatedWritesNothingAndStillSeedsTheGenerator) {
    // A non-empty directory in the recording's place: it can be neither
    // deleted nor opened as a file.
    ASSERT_EQ(mkdir("replay0.tmp", 0700), 0);
    Write("replay0.tmp/keep", "x");
    Host_UseVirtualClock(0x10000000u + 77);
    StartRecording();
    EXPECT_EQ(HostRecordingActive(), 0);
    const uint32_t after = genrand_int32();
    init_genrand(77);
    EXPECT_EQ(after, genrand_int32());
    // Whatever appears in the slot meanwhile is never appended to.
    Write("replay0", "someone else's file");
    for (int i = 0; i < 3000; ++i) HostRecordFrame((uint8_t)(i & 1));
    HostWriteConsoleInput(0, true, true);
    EXPECT_EQ(Read("replay0"), "someone else's file");
    EXPECT_EQ(recordFile, nullptr);
    EXPECT_EQ(HostRecordingFailed(), 1);
    EXPECT_EQ(HostRecordingSaved(), 0);
}

}  // namespace
}  // namespace records_test
