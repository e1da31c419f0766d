#include <gtest/gtest.h>

#include <cstring>

#include "records/hiscore.h"
#include "records/records_fixture.h"
#include "records/replay.h"

namespace records_test {
namespace {

class HighScores : public RecordsTest {
protected:
    // An archived entry: a finished replay with this score and name.
    void Entry(const std::string& name, uint32_t score, int32_t height = 1, const char* player = "PLAYER") {
        GlobalStateRecord g = GlobalState;
        std::memset(g.playerName, 0, sizeof g.playerName);
        std::memcpy(g.playerName, player, std::strlen(player));
        Write("HiScore/" + name, ReplayBytes(g, 5, score, height, {{3, 1}}));
    }
    // The stored score of each of the five entries, 0 for a missing one.
    std::vector<uint32_t> Scores(const char* prefix) const {
        std::vector<uint32_t> scores;
        for (int rank = 1; rank <= 5; ++rank) {
            char name[32];
            std::snprintf(name, sizeof name, "HiScore/%s%02d", prefix, rank);
            const std::string bytes = Read(name);
            uint32_t s = 0;
            if (bytes.size() >= 12) std::memcpy(&s, bytes.data() + 8, 4);
            scores.push_back(s);
        }
        return scores;
    }
};

TEST_F(HighScores, AFinishedGameTakesItsRankAndTheRestMoveDown) {
    struct Case {
        const char* what;
        std::vector<uint32_t> before;  // 0: no file at that rank
        uint32_t game;
        int result, selection;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"empty table", {0, 0, 0, 0, 0}, 0, 1, 0, {0, 0, 0, 0, 0}},
        {"750 in the middle", {900, 800, 700, 600, 500}, 750, 1, 2, {900, 800, 750, 700, 600}},
        {"a tie with rank 5", {900, 800, 700, 600, 500}, 500, 0, -1, {900, 800, 700, 600, 500}},
        {"501 replaces rank 5", {900, 800, 700, 600, 500}, 501, 1, 4, {900, 800, 700, 600, 501}},
        {"the first gap", {900, 800, 0, 0, 0}, 100, 1, 2, {900, 800, 100, 0, 0}},
        // A rank left empty between entries (an insertion cut short) is
        // closed before the game is placed.
        {"a gap closes above a better game", {900, 0, 700, 600, 0}, 950, 1, 0, {950, 900, 700, 600, 0}},
        {"a gap closes above a worse game", {900, 0, 700, 600, 0}, 100, 1, 3, {900, 700, 600, 100, 0}},
        {"a gap in a table of four", {0, 800, 700, 600, 500}, 650, 1, 2, {800, 700, 650, 600, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + dir_.file("HiScore") + "'/*").c_str());
        for (int r = 0; r < 5; ++r) {
            char name[8];
            std::snprintf(name, sizeof name, "cle%02d", r + 1);
            if (c.before[r]) Entry(name, c.before[r]);
        }
        GlobalState.gameMode = 1;
        GlobalState.skillLevel = 0;
        GlobalState.recordSlot = 2;
        GlobalState.score = c.game;
        GlobalState.linesClimbed = 1;
        Write("replay2", ReplayBytes(GlobalState, 9, c.game, 1, {{1, 1}}));
        CurrentMenuSelection = -1;
        HighScoreScreenNum = -1;

        EXPECT_EQ(CheckHighScore(), c.result);
        EXPECT_EQ(HighScoreScreenNum, 0);
        EXPECT_EQ(CurrentMenuSelection, c.selection);
        // The empty table's entry has score 0: it is told apart by existing.
        EXPECT_EQ(Scores("cle"), c.after);
        if (c.result) {
            char name[32];
            std::snprintf(name, sizeof name, "HiScore/cle%02d", c.selection + 1);
            EXPECT_EQ(Read(name), Read("replay2")) << "a whole copy";
            EXPECT_TRUE(Exists("replay2")) << "the slot keeps its replay";
        }
        for (const std::string& name : Listing())
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "no temporary file is left behind";
    }
}

// Only the game's own whole replay is archived: its header must carry the
// score and height of the game being placed.  A missing replay, one cut
// short, or one of another game (a second copy of the program rewrote the
// slot) leaves the table exactly as it was.
TEST_F(HighScores, AGameWithoutItsWholeReplayEntersNoTable) {
    GlobalState.gameMode = 1;
    GlobalState.skillLevel = 0;
    GlobalState.recordSlot = 2;
    GlobalState.score = 950;
    GlobalState.linesClimbed = 40;
    const std::string own = ReplayBytes(GlobalState, 9, 950, 40, {{1, 1}});
    const struct {
        const char* what;
        std::string replay;  // empty: no file
    } cases[] = {
        {"no replay", ""},
        {"cut short in its header", own.substr(0, 30)},
        {"another game's score", ReplayBytes(GlobalState, 9, 951, 40, {{1, 1}})},
        {"another game's height", ReplayBytes(GlobalState, 9, 950, 41, {{1, 1}})},
        {"a header still waiting for its results", ReplayBytes(GlobalState, 9, 0, 0, {{1, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + dir_.file("HiScore") + "'/* '" + dir_.file("replay2") + "'").c_str());
        for (int r = 0; r < 4; ++r) {
            char name[8];
            std::snprintf(name, sizeof name, "cle%02d", r + 1);
            Entry(name, 900 - 100 * r);
        }
        if (!c.replay.empty()) Write("replay2", c.replay);
        const std::vector<std::string> before = Listing();
        HighScoreScreenNum = -1;
        EXPECT_EQ(CheckHighScore(), 0);
        EXPECT_EQ(HighScoreScreenNum, 0);
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(Scores("cle"), (std::vector<uint32_t>{900, 800, 700, 600, 0}));
    }
}

// An entry shorter than a replay header (left 0 bytes long by two copies of
// the game on one folder) is an empty rank: shown empty, closed like a gap,
// never a score that no game can beat.
TEST_F(HighScores, AnEntryShorterThanAHeaderIsAnEmptyRank) {
    Write("HiScore/cle01", "");
    Entry("cle02", 900);
    Write("HiScore/cle03", std::string(51, 'x'));
    Entry("cle04", 800);
    HighScoreScreenNum = 0;
    HiFillTable();
    EXPECT_STREQ(HiScoreTable[0].name, "EMPTY");
    EXPECT_EQ(HiScoreTable[0].score, 0u);
    EXPECT_STREQ(HiScoreTable[2].name, "EMPTY");

    GlobalState.gameMode = 1;
    GlobalState.skillLevel = 0;
    GlobalState.recordSlot = 2;
    GlobalState.score = 1513;
    GlobalState.linesClimbed = 60;
    Write("replay2", ReplayBytes(GlobalState, 9, 1513, 60, {{1, 1}}));
    EXPECT_EQ(CheckHighScore(), 1);
    EXPECT_EQ(CurrentMenuSelection, 0);
    EXPECT_EQ(Scores("cle"), (std::vector<uint32_t>{1513, 900, 800, 0, 0}));
    EXPECT_EQ(Read("HiScore/cle01"), Read("replay2"));
    EXPECT_FALSE(Exists("HiScore/cle04"));
}

TEST_F(HighScores, ArcadeHardUsesTable3AndItsOwnNames) {
    GlobalState.gameMode = 2;
    GlobalState.skillLevel = 1;
    GlobalState.recordSlot = 0;
    GlobalState.score = 10;
    GlobalState.linesClimbed = 1;
    Write("replay0", ReplayBytes(GlobalState, 9, 10, 1, {{1, 1}}));
    Entry("arh01", 50);
    Entry("are02", 1);  // another table: untouched
    EXPECT_EQ(CheckHighScore(), 1);
    EXPECT_EQ(HighScoreScreenNum, 3);
    EXPECT_EQ(Scores("arh"), (std::vector<uint32_t>{50, 10, 0, 0, 0}));
    EXPECT_EQ(Scores("are"), (std::vector<uint32_t>{0, 1, 0, 0, 0}));
    char name[16];
    EXPECT_STREQ(GetHiFileName(name, 5), "arh05");
}

TEST_F(HighScores, TheArchiveCopyIsWholeOrAbsent) {
    // A crash during an earlier copy left its temporary file behind.
    Write("HiScore/cle01.tmp", "cut sh");
    Write("src", std::string(5000, 'r'));
    EXPECT_EQ(copy_file("src", "HiScore/cle01"), 1);
    EXPECT_EQ(Read("HiScore/cle01"), std::string(5000, 'r'));
    EXPECT_FALSE(Exists("HiScore/cle01.tmp"));
    // A missing source creates nothing and leaves an entry as it was.
    EXPECT_EQ(copy_file("missing", "HiScore/cle01"), 0);
    EXPECT_EQ(copy_file("missing", "HiScore/cle02"), 0);
    EXPECT_EQ(Read("HiScore/cle01"), std::string(5000, 'r'));
    EXPECT_FALSE(Exists("HiScore/cle02"));
}

TEST_F(HighScores, TableRowsComeFromTheEntryHeaders) {
    HighScoreScreenNum = 4;
    Entry("ade01", 900, 300, "ABCDEFGH");  // 8 characters: no stored terminator
    Entry("ade03", 700, 200, "Kim");
    HiFillTable();
    EXPECT_EQ(HiScoreTable[0].score, 900u);
    EXPECT_EQ(HiScoreTable[0].height, 300);
    EXPECT_STREQ(HiScoreTable[0].name, "ABCDEFGH");
    for (int row : {1, 3, 4}) {
        EXPECT_STREQ(HiScoreTable[row].name, "EMPTY") << row;
        EXPECT_EQ(HiScoreTable[row].score, 0u) << row;
        EXPECT_EQ(HiScoreTable[row].height, 0) << row;
    }
    EXPECT_STREQ(HiScoreTable[2].name, "Kim");
    EXPECT_EQ(HiScoreTable[2].score, 700u);

    // A file cut short after its score word is no entry: its row is empty.
    const std::string whole = Read("HiScore/ade01");
    std::string cut = whole.substr(0, 12);
    const uint32_t score = 77;
    std::memcpy(&cut[8], &score, 4);
    Write("HiScore/ade01", cut);
    HiFillTable();
    EXPECT_EQ(HiScoreTable[0].score, 0u);
    EXPECT_EQ(HiScoreTable[0].height, 0);
    EXPECT_STREQ(HiScoreTable[0].name, "EMPTY");
}

TEST_F(HighScores, AnEntryIsBeatenOnlyByAHigherScore) {
    Entry("e0", 0);
    Entry("e500", 500);
    Write("HiScore/short", std::string(11, '\xff'));
    struct Case { const char* file; uint32_t score; int beaten; };
    const Case cases[] = {
        {"HiScore/e500", 500, 0}, {"HiScore/e500", 501, 1}, {"HiScore/e0", 1, 1},
        {"HiScore/e0", 0, 0},     {"HiScore/short", 1, 0},  {"HiScore/none", 1, 0},
    };
    for (const Case& c : cases) {
        GlobalState.score = c.score;
        EXPECT_EQ(HiEntryBeaten(c.file), c.beaten) << c.file << " " << c.score;
    }
}

}  // namespace
}  // namespace records_test
