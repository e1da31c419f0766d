// A table change stopped at any point, and files planted where the game
// writes its temporary files.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state.h"
#include "records/hiscore.h"
#include "records/records_fixture.h"
#include "records/recovery.h"
#include "records/replay.h"
#include "records/table_change.h"

namespace records_test {
namespace {

class TableRecovery : public RecordsTest {
protected:
    // A full Classic Easy table, 900 down to 500, and a finished game of
    // 850 in slot 2: its insertion takes rank 2 and pushes 500 out.
    void SetUp() override {
        RecordsTest::SetUp();
        GlobalState.gameMode = 1;
        GlobalState.skillLevel = 0;
        GlobalState.recordSlot = 2;
        WriteOldTable();
        GlobalState.score = 850;
        GlobalState.linesClimbed = 7;
        Write("replay2", ReplayBytes(GlobalState, 9, 850, 7, {{1, 1}}));
    }
    static std::string Entry(int rank) { return "HiScore/" + TableEntryPath("cle", rank); }
    std::string Bytes(uint32_t score) const { return ReplayBytes(GlobalState, score, score, 1, {{2, 3}}); }
    // Each rank's score, 0 for no entry (every test score is its own).
    std::vector<uint32_t> Table() const {
        std::vector<uint32_t> scores;
        for (int rank = 1; rank <= 5; ++rank) {
            const std::string bytes = Exists(Entry(rank)) ? Read(Entry(rank)) : "";
            uint32_t score = 0;
            if (bytes.size() >= 12) std::memcpy(&score, bytes.data() + 8, 4);
            scores.push_back(score);
        }
        return scores;
    }
    const std::vector<uint32_t> old_table_{900, 800, 700, 600, 500};
    const std::vector<uint32_t> new_table_{900, 850, 800, 700, 600};
    void WriteOldTable() const {
        for (int rank = 1; rank <= 5; ++rank) {
            unlink(Entry(rank).c_str());
            Write(Entry(rank), Bytes(old_table_[rank - 1]));
        }
    }
    // Nothing but the entries, the slot's replay and the folder itself.
    void ExpectNoLeftovers() const {
        for (const std::string& name : Listing())
            EXPECT_TRUE(name == "HiScore" || name == "replay2" || (name.rfind("HiScore/cle0", 0) == 0 && name.size() == 13))
                << "left behind: " << name;
    }
};

// The insertion's steps, stopped after each: before its journal is whole
// the next start finds the old table, after it the new one.
TEST_F(TableRecovery, AStopAnywhereLeavesTheOldTableOrTheNew) {
    const char changes[] = "knnnn";
    const std::string journal = "velkaris table change\n" + std::string(changes) + "\n";
    // Ranks 2..5 take the game, then the old ranks 2..4.
    const std::string sources[] = {"", "replay2", "HiScore/cle02", "HiScore/cle03", "HiScore/cle04"};
    for (int staged = 0; staged <= 4; ++staged) {
        for (const bool committed : {false, true}) {
            if (committed && staged < 4) continue;  // a journal follows every staged file
            for (int carried = 0; carried <= (committed ? 4 : 0); ++carried) {
                SCOPED_TRACE("staged " + std::to_string(staged) + ", committed " + std::to_string(committed) +
                             ", carried out " + std::to_string(carried));
                WriteOldTable();
                for (int rank = 2; rank < 2 + staged; ++rank)
                    ASSERT_TRUE(TableStage("HiScore/cle", rank, sources[rank - 1]));
                if (committed) Write("HiScore/cle.journal", journal);
                // The renames go in rank order; the stop can fall between any two.
                for (int rank = 2; rank < 2 + carried; ++rank)
                    ASSERT_EQ(std::rename((Entry(rank) + ".new").c_str(), Entry(rank).c_str()), 0);
                RecoverRecords();
                EXPECT_EQ(Table(), committed ? new_table_ : old_table_);
                ExpectNoLeftovers();
                // A second start changes nothing.
                RecoverRecords();
                EXPECT_EQ(Table(), committed ? new_table_ : old_table_);
            }
        }
    }
}

TEST_F(TableRecovery, AJournalThatIsNotWholeChangesNothing) {
    for (const std::string& journal : {std::string(""), std::string("velkaris table change\nknnn"),
                                       std::string("velkaris table change\nkxnnn\n"),
                                       std::string("velkaris table change\nknnnn\nmore")}) {
        SCOPED_TRACE(journal);
        for (int rank = 2; rank <= 5; ++rank) ASSERT_TRUE(TableStage("HiScore/cle", rank, "replay2"));
        Write("HiScore/cle.journal", journal);
        RecoverRecords();
        EXPECT_EQ(Table(), old_table_);
        ExpectNoLeftovers();
    }
}

TEST_F(TableRecovery, AnInsertionIsOneStepAndLeavesNothingBehind) {
    EXPECT_EQ(CheckHighScore(), 1);
    EXPECT_EQ(CurrentMenuSelection, 1);
    EXPECT_EQ(Table(), new_table_);
    EXPECT_EQ(Read(Entry(2)), Read("replay2"));
    ExpectNoLeftovers();
    // A rank that cannot be staged (a folder holds its name) fails the
    // insertion before anything changed.
    WriteOldTable();
    ASSERT_EQ(mkdir((Entry(4) + ".new").c_str(), 0700), 0);
    Write(Entry(4) + ".new/x", "");
    EXPECT_EQ(CheckHighScore(), 0);
    EXPECT_EQ(Table(), old_table_);
    EXPECT_FALSE(Exists(Entry(2) + ".new"));
    EXPECT_FALSE(Exists("HiScore/cle.journal"));
    // An entry that is there but cannot be read (a folder in its place
    // reads as an I/O error) is no free place: taking it for one would push
    // the entries below out.  The table stays as it is.
    rmdir((Entry(4) + ".new/x").c_str());
    unlink((Entry(4) + ".new/x").c_str());
    rmdir((Entry(4) + ".new").c_str());
    WriteOldTable();
    unlink(Entry(2).c_str());
    ASSERT_EQ(mkdir(Entry(2).c_str(), 0700), 0);
    EXPECT_EQ(CheckHighScore(), 0);
    rmdir(Entry(2).c_str());
    EXPECT_EQ(Table(), (std::vector<uint32_t>{900, 0, 700, 600, 500}));
    ExpectNoLeftovers();
}

// A link planted under the name of a temporary file is replaced, never
// written through: the file it points at stays as it was.
TEST_F(TableRecovery, PlantedLinksAreNeverWrittenThrough) {
    const std::string outside = dir_.file("outside");
    const struct {
        const char* link;
        void (*save)();
    } cases[] = {
        {"Velkaris.cfg.tmp", [] { EXPECT_EQ(Settings_Save(&GlobalState, "Velkaris.cfg"), 1); }},
        {"HiScore/cle01.tmp", [] { EXPECT_EQ(copy_file("replay2", "HiScore/cle01"), 1); }},
        {"HiScore/cle02.new", [] { EXPECT_EQ(CheckHighScore(), 1); }},
        {"HiScore/cle.journal.tmp", [] { EXPECT_EQ(CheckHighScore(), 1); }},
        {"replay2.tmp",
         [] {
             HostStartRecording();
             HostWriteConsoleInput(0, true, true);
             EXPECT_EQ(HostRecordingSaved(), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        WriteOldTable();
        Write("outside", "not the game's");
        unlink(c.link);
        ASSERT_EQ(symlink(outside.c_str(), c.link), 0);
        GlobalState.score = 850;
        GlobalState.linesClimbed = 7;
        c.save();
        EXPECT_EQ(Read("outside"), "not the game's");
        struct stat st;
        EXPECT_NE(lstat(c.link, &st), 0) << "the link is gone";
        Write("replay2", ReplayBytes(GlobalState, 9, 850, 7, {{1, 1}}));
    }
}

}  // namespace
}  // namespace records_test
