/*
 * Runs the simulator on a game folder that lacks one resource and judges how it copes from its
 * exit status, its log, a screenshot or the state file it writes. Every test builds its own
 * RunTree, so a deletion in one cannot reach another. The folder has to be changed before RunSim,
 * and the state file is read back only after that run has returned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim_pictures.h"
#include "support.h"

using namespace testing_support;

namespace {

// A failed ASSERT in this helper ends only the helper, and the calling test carries on.
void remove_from(const RunTree& run, const std::string& what) {
    ASSERT_EQ(std::system(("rm -rf '" + run.file(what) + "'").c_str()), 0);
}

TEST(SimMissingData, WithoutLevelScriptsAGameKeepsTheMenuPicture) {
    RunTree run;
    remove_from(run, "bscript");
    ASSERT_EQ(RunSim(run.path(), "--start classic --frames 2 --shot 1:" + run.file("shot.bmp") + " --state " +
                                     run.file("state.txt")),
              0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["NumBackLevels"], "0");
    EXPECT_GE(std::stoi(state["backgroundNumber"]), 2);
    // Only the HUD bar and the ship are drawn over the playfield at the
    // start: the top of the screen is the menu picture doubled.
    Picture shot = LoadPicture565(run.file("shot.bmp"));
    Picture menu = LoadPicture565(run.file("Images/back0.bmp"));
    ASSERT_EQ(shot.w, 320);
    // Mismatches are counted so that a wrong picture gives one failure, not up to 32,000. Each
    // menu pixel covers a 2 by 2 block: screen pixel (319, 99) is compared with menu pixel (159,
    // 49).
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 320; ++x)
            if (shot.at(x, y) != menu.at(x / 2, y / 2)) ++differing;
    // The terrain's colours are still those of start-up (0: invisible), so
    // nothing but the picture shows there.
    EXPECT_EQ(differing, 0);
}

TEST(SimMissingData, WithoutTheFontTheGameRunsWithoutText) {
    RunTree run;
    remove_from(run, "font");
    std::string log;
    ASSERT_EQ(RunSim(run.path(), "--start classic --frames 60 --keys /dev/null --state " + run.file("state.txt"), &log), 0);
    // The run succeeds, yet the log must still name the font file it could not find.
    EXPECT_NE(log.find("font/Digirtu_.ttf"), std::string::npos) << log;
    EXPECT_EQ(ReadState(run.file("state.txt"))["GameState"], "2");
}

TEST(SimMissingData, AMissingSoundSilencesTheGameAndItRunsOn) {
    RunTree run;
    remove_from(run, "sounds/expl1.wav");
    ASSERT_EQ(RunSim(run.path(), "--start classic --frames 200 --state " + run.file("state.txt")), 0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["soundEnabled"], "0");
    EXPECT_EQ(state["musicLoaded"], "0");
}

TEST(SimMissingData, MusicPlaysFromTheDirectoryThatMusicdirNames) {
    RunTree run;
    ASSERT_EQ(RunSim(run.path(), "--start arcade --frames 1 --state " + run.file("state.txt")), 0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["soundEnabled"], "1");
    EXPECT_EQ(state["NumMusicFiles"], "3");
    EXPECT_EQ(state["musicLoaded"], "1");
    ASSERT_EQ(std::system(("mv '" + run.file("music") + "' '" + run.file("tunes") + "'").c_str()), 0);
    // The reader has to skip the comment and the blank line, drop the leading spaces and stop at
    // the first word, leaving "tunes".
    run.write("musicdir.cfg", "# where the tunes are\n\n   tunes  ignored\n");
    ASSERT_EQ(RunSim(run.path(), "--start arcade --frames 1 --state " + run.file("state.txt")), 0);
    EXPECT_EQ(ReadState(run.file("state.txt"))["NumMusicFiles"], "3");
    remove_from(run, "musicdir.cfg");
    ASSERT_EQ(RunSim(run.path(), "--start arcade --frames 1 --state " + run.file("state.txt")), 0);
    // With the setting gone the moved folder is no longer found, which shows that the 3 files
    // above came through musicdir.cfg. The run still exits with 0.
    EXPECT_EQ(ReadState(run.file("state.txt"))["NumMusicFiles"], "0");
}

}  // namespace
