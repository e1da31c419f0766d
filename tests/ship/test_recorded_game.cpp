#include <gtest/gtest.h>

#include <cstring>

#include "particles/pool.h"
#include "records/hiscore.h"
#include "records/records_fixture.h"
#include "records/replay.h"
#include "ship/input.h"
#include "ship/rules.h"

namespace records_test {
namespace {

class RecordedGame : public ReplayGameTest {
protected:
    // Plays a recorded Classic game of a frame to its end with this score.
    void PlayToGameOver(uint32_t score) {
        HostStartClassicGame();
        PlayFrame();
        GlobalState.score = score;
        GlobalState.linesClimbed = 12;
        HostLoseLife();
        Init_Reset_Particles();  // the explosion has died away
        HostCheckLifeLost();
    }
};

TEST_F(RecordedGame, AGameThatMakesTheTableShowsItHighlighted) {
    Write("HiScore/cle01", ReplayBytes(GlobalState, 1, 900, 1, {{1, 1}}));
    PlayToGameOver(300);
    EXPECT_EQ(GameState, STATE_HIGH_SCORES);
    EXPECT_EQ(CurrentGameMenu, STATE_HIGH_SCORES);
    EXPECT_EQ(CurrentMenuSelection, 1);
    EXPECT_EQ(inputLatch, 1);
    EXPECT_EQ(HighScoreScreenNum, 0);
    EXPECT_EQ(HiScoreTable[1].score, 300u) << "the table was read afresh";
    EXPECT_EQ(HiScoreTable[1].height, 12);
    EXPECT_EQ(recordFile, nullptr);
    const std::string replay = Read("replay0");
    ReplayHeader h;
    std::memcpy(&h, replay.data(), sizeof h);
    EXPECT_EQ(h.score, 300u);
    EXPECT_EQ(h.height, 12);
    EXPECT_EQ(Read("HiScore/cle02"), replay);
}

TEST_F(RecordedGame, AGameBelowAFullTableEndsOnTheGameOverScreen) {
    for (int rank = 1; rank <= 5; ++rank)
        Write("HiScore/cle0" + std::to_string(rank), ReplayBytes(GlobalState, 1, 1000 - rank, 1, {{1, 1}}));
    PlayToGameOver(300);
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    ReplayHeader h;
    ASSERT_EQ(ReplayReadHeader("replay0", &h), 1);
    EXPECT_EQ(h.score, 300u) << "the replay is finished all the same";
}

}  // namespace
}  // namespace records_test
