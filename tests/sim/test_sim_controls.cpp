// The controls file in the run folder, read by the game under the headless
// runner as it is in a player's folder.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace testing_support;

namespace {

TEST(SimControls, ControlsFileRemapsAndRejectsUnknownNames) {
    RunTree run;
    const struct { const char* file; const char* keys; bool thrusting; const char* message; } cases[] = {
        {"thrust w\n", "1 w\n", true, nullptr},
        {"thrust w\n", "1 x\n", false, nullptr},
        {"thrust w\n", "1 joy15\n", false, nullptr},
        {"thrust joy8\n", "1 joy8\n", true, nullptr},
        // A bad line is named and the defaults stay.
        {"thrust w wiggle\n", "1 x\n", true, "controls.cfg:1: unknown key or button 'wiggle'"},
        {"thrist w\n", "1 joy15\n", true, "controls.cfg:1: unknown action 'thrist'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.keys);
        run.write("controls.cfg", c.file);
        run.write("keys.txt", c.keys);
        std::string log;
        ASSERT_EQ(RunSim(run.path(), "--start classic --frames 3 --keys " + run.file("keys.txt") + " --state " +
                                         run.file("state.txt"),
                         &log),
                  0)
            << log;
        auto state = ReadState(run.file("state.txt"));
        EXPECT_EQ(state["Console_data"] == "1", c.thrusting) << state["Console_data"];
        if (c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("controls.cfg"), std::string::npos) << log;
    }
}

// A NUL byte once ended the whole report where it stood: the bad line was
// cut short and the lines after it were never shown.
TEST(SimControls, ANulByteNeitherCutsTheReportShortNorHidesTheLinesAfterIt) {
    RunTree run;
    run.write("controls.cfg", std::string("thrust w") + '\0' + "x\nleft a\nright wiggle\nfine " + std::string(5000, 'k') + "\n");
    std::string log;
    ASSERT_EQ(RunSim(run.path(), "--frames 1", &log), 0) << log;
    EXPECT_NE(log.find("controls.cfg:1: unknown key or button 'w\\x00x'; thrust keeps its controls\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("controls.cfg:3: unknown key or button 'wiggle'; right keeps its controls\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("controls.cfg:4: unknown key or button '" + std::string(32, 'k') +
                       "... (5000 bytes)'; fine keeps its controls\n"),
              std::string::npos)
        << log;
}

}  // namespace
