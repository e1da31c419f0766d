/*
 * Records a short Classic game in one run, plays it back through the menus in a second run on the
 * same folder, then scans the second run's log for the playback's start and its game over.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The session fuzzer tells live games from playbacks, and a game's end from
// the run's, by this log alone.
TEST(SimLog, APlaybackFromTheMainMenuIsLoggedWithItsReplayFromStartToGameOver) {
    RunTree run;
    // No later line lets go of these controls, so they stay held until the game ends.
    run.write("crash.txt", "2 x right\n");
    ASSERT_EQ(RunSim(run.path(), "--clock 2000 --start classic --until-game-over --keys " + run.file("crash.txt")), 0);

    // Main menu (from frame 126): down to "Replay Game", fire on slot 0.
    run.write("keys.txt", "130 down\n131\n133 down\n134\n136 down\n137\n139 down\n140\n142 x\n143\n");
    const std::string log = run.file("log.txt");
    ASSERT_EQ(RunSim(run.path(), "--frames 6000 --keys " + run.file("keys.txt") + " --trace " + run.file("t.txt") +
                                     " --log " + log),
              0);
    std::vector<std::string> lines = lines_of(run.read("log.txt"));
    // Stops here on a short log, since lines[0] and back() need a non-empty vector.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("frame=1 state=1 mode=1 paused=0 quit=0 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back().rfind("end frame=6000 ", 0), 0u) << lines.back();

    bool started = false, over = false;
    for (const std::string& line : lines) {
        // Frame 142 is where the key script presses fire on the slot.
        if (line.find("frame=142 state=2 mode=2 ") == 0) {
            started = true;
            EXPECT_NE(line.find(" traced=0 "), std::string::npos) << line;
            EXPECT_NE(line.find(" file=replay0 header=1 "), std::string::npos) << line;
        }
        // Counts only after the start line, and mode=2 keeps a live game's end from matching.
        if (started && line.find(" state=3 mode=2 ") != std::string::npos) over = true;
    }
    // Without this, a missing start line would skip the checks inside the loop unnoticed.
    EXPECT_TRUE(started);
    EXPECT_TRUE(over);
}

}  // namespace
