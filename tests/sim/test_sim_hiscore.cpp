#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/state.h"
#include "records/replay.h"

#include "support.h"

using namespace testing_support;

namespace {

// From the main menu by keys: a Classic game flown into the right wall, which
// enters the empty Classic Easy table; then its entry is chosen on the high
// score screen, played back, and left with the back control.
const char* const kKeys =
    "130 x\n131\n"            // main menu: Start Game
    "133 x\n134\n"            // start-game menu: Classic
    "136 right\n144 x\n394\n" // nose to the right, thrust into the wall
    "600 x\n601\n"            // high score screen: the new entry
    "750 return\n751\n";      // leave the playback

// The player's settings with this name.
void WriteName(const RunTree& run, const char* name) {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    std::strcpy(g.playerName, name);
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
}

std::map<std::string, std::string> run_until(long frames, RunTree& run) {
    WriteName(run, "ACE");  // a player with a name goes straight to the table
    run.write("keys.txt", kKeys);
    EXPECT_EQ(RunSim(run.path(), "--frames " + std::to_string(frames) + " --keys " + run.file("keys.txt") +
                                     " --state " + run.file("state.txt")),
              0);
    return ReadState(run.file("state.txt"));
}

TEST(SimHighScores, AGameEntersItsTableAndItsEntryPlaysBackFromTheHighScoreScreen) {
    {
        RunTree run;
        auto state = run_until(599, run);
        EXPECT_EQ(state["GameState"], "16");
        EXPECT_EQ(state["HighScoreScreenNum"], "0");
        EXPECT_EQ(state["CurrentMenuSelection"], "0");  // the new entry is highlighted
        EXPECT_EQ(run.read("HiScore/cle01"), run.read("replay0"));
    }
    {
        RunTree run;
        auto state = run_until(700, run);
        EXPECT_EQ(state["GameState"], "2");
        EXPECT_EQ(state["playMode"], "2");
        EXPECT_EQ(state["gameMode"], "1");
    }
    {
        RunTree run;
        auto state = run_until(760, run);
        EXPECT_EQ(state["GameState"], "9");
        EXPECT_EQ(state["playMode"], "1");
        EXPECT_EQ(state["CurrentMenuSelection"], "0");
    }
}

// A first game, by a player who never set a name, enters its table: the
// name keyboard opens before the table, played from the keyboard (Return
// and Space type, Backspace takes back, the keypad's Enter on OK), and the
// table, the entry's replay and the settings carry the name.
TEST(SimHighScores, APlayerWithoutANameTypesItBeforeTheTableShows) {
    RunTree run;
    std::string keys = "130 x\n131\n133 x\n134\n136 right\n144 x\n394\n"
                       "600 return\n601\n603 right\n604\n606 space\n607\n609 backspace\n610\n"
                       "612 down\n613\n615 down\n616\n";
    long frame = 618;
    for (int i = 0; i < 9; ++i, frame += 3) keys += std::to_string(frame) + " right\n" + std::to_string(frame + 1) + "\n";
    keys += std::to_string(frame) + " enter\n" + std::to_string(frame + 1) + "\n";
    run.write("keys.txt", keys);
    // Before the name: the keyboard, and neither the replay nor the entry.
    ASSERT_EQ(RunSim(run.path(), "--frames 599 --keys " + run.file("keys.txt") + " --state " + run.file("state.txt") +
                                     " --log " + run.file("log.txt")),
              0);
    EXPECT_EQ(ReadState(run.file("state.txt"))["GameState"], "15");
    // A run that ends there keeps the finished game, without a name.
    ReplayHeader h;
    ASSERT_GT(run.read("replay0").size(), sizeof h);
    std::memcpy(&h, run.read("replay0").data(), sizeof h);
    EXPECT_EQ(std::string(h.name, 8), std::string(8, '\0'));
    EXPECT_EQ(run.read("HiScore/cle01"), run.read("replay0"));

    RunTree named;
    named.write("keys.txt", keys);
    ASSERT_EQ(RunSim(named.path(), "--frames " + std::to_string(frame + 10) + " --keys " + named.file("keys.txt") +
                                       " --state " + named.file("state.txt")),
              0);
    auto state = ReadState(named.file("state.txt"));
    EXPECT_EQ(state["GameState"], "16");
    EXPECT_EQ(state["CurrentMenuSelection"], "0");
    EXPECT_EQ(state["playerName"], "A");
    const std::string replay = named.read("replay0");
    ASSERT_GT(replay.size(), sizeof h);
    std::memcpy(&h, replay.data(), sizeof h);
    EXPECT_EQ(std::string(h.name, 2), std::string("A\0", 2));
    EXPECT_EQ(named.read("HiScore/cle01"), replay);
    GlobalStateRecord saved;
    const std::string cfg = named.read("Velkaris.cfg");
    ASSERT_EQ(cfg.size(), sizeof saved);
    std::memcpy(&saved, cfg.data(), sizeof saved);
    EXPECT_STREQ(saved.playerName, "A");
    // The replay verifies as any other.
    const std::string verify = std::string(VELKARIS_SIM_PATH) + " verify '" + named.file("replay0") + "' --dir '" +
                               named.path() + "' >'" + named.file("verify.out") + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << named.read("verify.out");
    EXPECT_NE(named.read("verify.out").find("name A\n"), std::string::npos) << named.read("verify.out");
}

}  // namespace
