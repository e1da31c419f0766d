// The day's game through the runner: `velkaris-sim daily` prints it, and
// `run --start daily` records it as an ordinary replay whose header holds
// the day's seed, mode and skill, which plays back like any other.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/daily.h"
#include "core/state.h"
#include "records/replay.h"
#include "support.h"

using namespace testing_support;

namespace {

// Runs velkaris-sim with `args`; its standard output in *out.
int Sim(const ScratchDir& dir, const std::string& args, std::string* out) {
    const std::string cmd = std::string(VELKARIS_SIM_PATH) + " " + args + " >'" + dir.file("sim.out") + "' 2>'" +
                            dir.file("sim.err") + "'";
    const int status = std::system(cmd.c_str());
    *out = dir.read("sim.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimDaily, PrintsTheDaysGameAndRefusesDaysWithoutOne) {
    ScratchDir dir;
    std::string out;
    ASSERT_EQ(Sim(dir, "daily --date 2038-01-20", &out), 0);
    EXPECT_EQ(out, "{\"date\":\"2038-01-20\",\"day\":24856,\"seed\":2569803195,\"mode\":2,\"skill\":1}\n");
    // Today's by default: a date of the clock's, in the same shape.
    ASSERT_EQ(Sim(dir, "daily", &out), 0);
    const DailyGame today = DailyGameOf(TodayUtc());
    EXPECT_EQ(out, "{\"date\":\"" + FormatDate(today.day) + "\",\"day\":" + std::to_string(today.day) +
                       ",\"seed\":" + std::to_string(today.seed) + ",\"mode\":" + std::to_string(today.mode) +
                       ",\"skill\":" + std::to_string(today.skill) + "}\n");
    for (const char* bad : {"daily --date 2025-12-31", "daily --date 2026-02-29", "daily --date", "daily --day 1",
                            "run --dir . --start classic --date 2026-01-01"}) {
        EXPECT_EQ(Sim(dir, bad, &out), 2) << bad;
        EXPECT_EQ(out, "") << bad;
    }
}

TEST(SimDaily, RecordsTheDaysGameAsAnOrdinaryReplay) {
    RunTree run;
    // The player's own skill is easy: the day's (hard) takes its place.
    GlobalStateRecord g;
    Settings_Defaults(&g);
    g.skillLevel = 0;
    g.recordSlot = 0;
    std::strcpy(g.playerName, "Daily");
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
    run.write("keys.txt", "2 x right\n4 x\n60 x right\n62 x\n");
    ASSERT_EQ(RunSim(run.path(), "--clock 2000 --start daily --date 2038-01-19 --frames 20000 --until-game-over --keys " +
                                     run.file("keys.txt")),
              0);
    ReplayHeader h;
    ASSERT_EQ(ReplayReadHeader(run.file("replay0").c_str(), &h), 1);
    EXPECT_EQ(h.seed, 0x6ad779a9u);
    EXPECT_EQ(h.gameMode, 1);
    EXPECT_EQ(h.skillLevel, 1);
    int64_t day = 0;
    ASSERT_TRUE(DailyOfGame(h.seed, h.gameMode, h.skillLevel, &day));
    EXPECT_EQ(FormatDate(day), "2038-01-19");

    std::string out;
    EXPECT_EQ(Sim(run, "verify '" + run.file("replay0") + "' --dir '" + run.path() + "'", &out), 0) << out;
    EXPECT_NE(out.find("mode classic"), std::string::npos) << out;
    EXPECT_NE(out.find("skill hard"), std::string::npos) << out;

    // A game started the ordinary way at the clock that would give it the
    // day's seed is moved off it: it never passes for that day's daily.
    const uint32_t clock = h.seed + 0x10000000u;
    std::remove(run.file("replay0").c_str());
    g.skillLevel = 1;
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
    ASSERT_EQ(RunSim(run.path(), "--clock " + std::to_string(clock) +
                                     " --start classic --frames 20000 --until-game-over --keys " + run.file("keys.txt")),
              0);
    ASSERT_EQ(ReplayReadHeader(run.file("replay0").c_str(), &h), 1);
    EXPECT_EQ(h.gameMode, 1);
    EXPECT_EQ(h.skillLevel, 1);
    EXPECT_FALSE(DailyOfGame(h.seed, h.gameMode, h.skillLevel, &day)) << h.seed;
}

}  // namespace
