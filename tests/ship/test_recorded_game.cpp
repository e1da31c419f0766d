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
    std::strcpy(GlobalState.playerName, "ACE");  // a player with a name is never asked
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
    EXPECT_EQ(std::string(h.name, 3), "ACE");
}

// A player without a name whose game enters its table is asked for one
// first: the replay is finished only once it is given, and both the replay
// and the entry carry it.  A game that does not enter its table asks
// nothing.
TEST_F(RecordedGame, APlayerWithoutANameIsAskedForOneBeforeTheTable) {
    GlobalState.playerName[0] = 0;
    Write("HiScore/cle01", ReplayBytes(GlobalState, 1, 900, 1, {{1, 1}}));
    PlayToGameOver(300);
    EXPECT_EQ(GameState, STATE_ENTER_NAME);
    EXPECT_EQ(HostGameAwaitingName(), 1);
    EXPECT_NE(recordFile, nullptr) << "the replay waits for the name";
    EXPECT_FALSE(Exists("replay0"));
    EXPECT_FALSE(Exists("HiScore/cle02"));

    std::strcpy(GlobalState.playerName, "JUDGE");
    HostFinishGame();
    EXPECT_EQ(HostGameAwaitingName(), 0);
    EXPECT_EQ(GameState, STATE_HIGH_SCORES);
    EXPECT_EQ(CurrentMenuSelection, 1);
    EXPECT_EQ(HiScoreTable[1].score, 300u);
    EXPECT_STREQ(HiScoreTable[1].name, "JUDGE");
    const std::string replay = Read("replay0");
    ReplayHeader h;
    std::memcpy(&h, replay.data(), sizeof h);
    EXPECT_EQ(h.score, 300u);
    EXPECT_EQ(h.height, 12);
    EXPECT_EQ(std::string(h.name, 5), "JUDGE");
    EXPECT_EQ(Read("HiScore/cle02"), replay);
    HostFinishGame();  // nothing waits any more
    EXPECT_EQ(GameState, STATE_HIGH_SCORES);

    // Below a full table: the game-over screen, and no question.
    for (int rank = 1; rank <= 5; ++rank)
        Write("HiScore/cle0" + std::to_string(rank), ReplayBytes(GlobalState, 1, 1000 - rank, 1, {{1, 1}}));
    GlobalState.playerName[0] = 0;
    PlayToGameOver(300);
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    EXPECT_EQ(HostGameAwaitingName(), 0);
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
