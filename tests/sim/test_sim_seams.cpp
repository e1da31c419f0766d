// Where two states of the game meet: a playback and the back control, the
// pause check and the explosion of a life, the start-game menu and the
// recorder, the desktop's keys and the pause menu.  Each test replays a way
// a player broke one of three promises: a replay plays back its game, a
// high score entry is a game that scored it, and watching a replay never
// changes the player's files or settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/state.h"
#include "records/replay.h"
#include "support.h"

using namespace testing_support;

namespace {

// The player's own settings: unlike any replay's in skill, gravity words and
// reserved120, so that a replay's values kept by mistake show.
GlobalStateRecord PlayerSettings() {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    g.skillLevel = 1;
    g.particleGravityX = 7;
    g.particleGravityY = 1500;
    g.shipGravityX = 3;
    g.shipGravityY = 4000;
    g.reserved120 = 1234;
    std::strcpy(g.playerName, "Owner");
    return g;
}

GlobalStateRecord RecorderSettings() {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    std::strcpy(g.playerName, "Rec");
    return g;
}

void WriteSettings(const RunTree& run, const GlobalStateRecord& g) {
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
}

GlobalStateRecord ReadSettings(const RunTree& run) {
    GlobalStateRecord g;
    std::memset(&g, 0, sizeof g);
    const std::string bytes = run.read("Velkaris.cfg");
    std::memcpy(&g, bytes.data(), std::min(bytes.size(), sizeof g));
    return g;
}

// Every replay slot and high score entry with its bytes: what a playback
// must leave exactly as it found it.
std::map<std::string, std::string> PlayerFiles(const RunTree& run) {
    std::map<std::string, std::string> files;
    for (int slot = 0; slot <= 9; ++slot) {
        const std::string name = "replay" + std::to_string(slot);
        struct stat st;
        if (stat(run.file(name).c_str(), &st) == 0) files[name] = run.read(name);
    }
    if (DIR* d = opendir(run.file("HiScore").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files[std::string("HiScore/") + e->d_name] = run.read(std::string("HiScore/") + e->d_name);
        closedir(d);
    }
    return files;
}

long Lines(const std::string& text) {
    long n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Records a game started by --start, played until it ends.
void Record(const RunTree& run, const std::string& mode, const std::string& keys, long frames) {
    WriteSettings(run, RecorderSettings());
    run.write("rec.keys", keys);
    ASSERT_EQ(RunSim(run.path(), "--start " + mode + " --keys " + run.file("rec.keys") + " --frames " +
                                     std::to_string(frames) + " --until-game-over --trace " + run.file("rec.trace")),
              0);
    ASSERT_EQ(run.read("replay0").size(), 52u + 2000u);
}

// From the title to the main menu's "Replay Game" row (slot 0), confirmed in
// frame kPlaybackStart: the playback's first frame of play is the next one.
const long kPlaybackStart = 146;
std::string ToReplayRow() {
    return "130 down\n131\n134 down\n135\n138 down\n139\n142 down\n143\n146 x\n147\n";
}

// A Classic game that turns right and thrusts into the right wall.
const char* const kIntoTheWall = "2 right\n10 x\n";

TEST(Seams, BackInTheFrameOfAWallHitEndsThePlaybackAndNothingElse) {
    RunTree run;
    Record(run, "classic", kIntoTheWall, 2000);
    // The game's only life ends against the wall in its last frame of play.
    const long hit = kPlaybackStart + Lines(run.read("rec.trace"));
    const auto files = PlayerFiles(run);
    ASSERT_EQ(files.count("HiScore/cle01"), 1u);

    WriteSettings(run, PlayerSettings());
    for (long back = hit - 2; back <= hit + 1; ++back) {
        SCOPED_TRACE(::testing::Message() << "back in frame " << back << ", the hit in " << hit);
        std::ostringstream keys;
        keys << ToReplayRow() << back << " return\n" << back + 1 << "\n";
        run.write("play.keys", keys.str());
        ASSERT_EQ(RunSim(run.path(), "--keys " + run.file("play.keys") + " --frames " + std::to_string(hit + 700) +
                                         " --state " + run.file("state.txt")),
                  0);
        auto state = ReadState(run.file("state.txt"));
        if (back <= hit) {
            EXPECT_EQ(state["GameState"], "9") << "back leads to the main menu, never into a live game";
            EXPECT_EQ(state["playMode"], "1");
        } else {
            // Back does nothing while the ship explodes: the replay plays
            // on to its own game-over screen.
            EXPECT_EQ(state["GameState"], "3");
        }
        EXPECT_TRUE(PlayerFiles(run) == files) << "no replay slot or table entry changed";
        const GlobalStateRecord g = ReadSettings(run);
        EXPECT_EQ(g.shipGravityY, 4000);
        EXPECT_EQ(g.skillLevel, 1);
    }
}

TEST(Seams, ButtonNineHeldFromAnExplosionIntoTheNextLifeEndsThePlaybackUnpaused) {
    // Arcade: a crash into rock first, then two lives into the wall.
    RunTree run;
    Record(run, "arcade", "2 x\n308 right\n316 x\n541 right\n549 x\n", 2000);
    const auto files = PlayerFiles(run);
    const GlobalStateRecord player = PlayerSettings();
    WriteSettings(run, player);

    // The trace shows the state each frame of play left: the first life
    // ends in the first frame that left the life-lost state (6).
    long first_life = 0;
    {
        std::istringstream trace(run.read("rec.trace"));
        long n;
        int game_state;
        std::string rest;
        while (trace >> n >> game_state && std::getline(trace, rest))
            if (game_state == 6) {
                first_life = n;
                break;
            }
    }
    ASSERT_GT(first_life, 0);

    // Button 9 held from inside the explosion for longer than it lasts, so
    // that it is still held when the next life begins.
    const long held = kPlaybackStart + first_life + 1;
    std::ostringstream keys;
    keys << ToReplayRow() << held << " joy9\n" << held + 600 << "\n";
    run.write("play.keys", keys.str());
    ASSERT_EQ(RunSim(run.path(), "--keys " + run.file("play.keys") + " --frames " + std::to_string(held + 620) +
                                     " --state " + run.file("state.txt")),
              0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["paused"], "0") << "a playback never pauses";
    EXPECT_EQ(state["GameState"], "9") << "button 9 is the back control: the playback ended";
    EXPECT_EQ(state["playMode"], "1");
    EXPECT_TRUE(PlayerFiles(run) == files);
    const GlobalStateRecord g = ReadSettings(run);
    EXPECT_EQ(g.skillLevel, player.skillLevel);
    EXPECT_EQ(g.shipGravityY, player.shipGravityY);
    EXPECT_EQ(g.reserved120, player.reserved120);

    // The same replay from the main menu again: it is read from its start
    // and reseeded, so it plays its game to the recorded end.
    run.write("play.keys", ToReplayRow());
    ASSERT_EQ(RunSim(run.path(), "--keys " + run.file("play.keys") + " --frames 4000 --until-game-over --state " +
                                     run.file("state.txt")),
              0);
    ReplayHeader h;
    ASSERT_EQ(ReplayReadHeader(run.file("replay0").c_str(), &h), 1);
    EXPECT_EQ(ReadState(run.file("state.txt"))["score"], std::to_string(h.score));
}

TEST(Seams, ARunEndingInMidPlaybackSavesThePlayersOwnSettings) {
    RunTree run;
    Record(run, "classic", kIntoTheWall, 2000);
    const GlobalStateRecord player = PlayerSettings();
    WriteSettings(run, player);
    run.write("play.keys", ToReplayRow());
    ASSERT_EQ(RunSim(run.path(), "--keys " + run.file("play.keys") + " --frames " + std::to_string(kPlaybackStart + 5)), 0);
    const GlobalStateRecord g = ReadSettings(run);
    const struct {
        const char* field;
        int32_t saved, own;
    } fields[] = {
        {"skillLevel", g.skillLevel, player.skillLevel},
        {"particleGravityX", g.particleGravityX, player.particleGravityX},
        {"particleGravityY", g.particleGravityY, player.particleGravityY},
        {"shipGravityX", g.shipGravityX, player.shipGravityX},
        {"shipGravityY", g.shipGravityY, player.shipGravityY},
        {"reserved120", g.reserved120, player.reserved120},
        {"playMode", g.playMode, 1},
    };
    for (const auto& f : fields) EXPECT_EQ(f.saved, f.own) << f.field;
}

TEST(Seams, FireWithDownOnTheStartMenuStartsTheGameAndNothingElse) {
    // Fire and down in the same frame on "Classic": the game starts, and
    // the cursor's ring must not enter its first frame.
    RunTree run;
    WriteSettings(run, RecorderSettings());
    run.write("keys", "130 x\n131\n134 x down\n135 x\n150 right\n158 x\n");
    ASSERT_EQ(RunSim(run.path(), "--keys " + run.file("keys") +
                                     " --frames 3000 --until-game-over --trace " + run.file("rec.trace")),
              0);
    const std::string out = run.file("verify.out"), trace = run.file("play.trace");
    const std::string cmd = std::string(VELKARIS_SIM_PATH) + " verify '" + run.file("replay0") + "' --dir '" +
                            run.path() + "' --trace '" + trace + "' >'" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string recorded = run.read("rec.trace");
    ASSERT_GT(Lines(recorded), 10);
    EXPECT_TRUE(run.read("play.trace") == recorded) << "the playback differs from the recorded game";
}

TEST(Seams, AltEnterNeverConfirmsThePauseMenu) {
    // Paused on "Quit": Alt+Enter, the fullscreen toggle, in either order of
    // letting go, leaves the menu as it was; Alt alone still confirms.
    const struct {
        const char* what;
        const char* keys;
        const char* quit;
    } cases[] = {
        {"alt let go last", "28 left_alt\n30 left_alt return\n33 left_alt\n35\n", "0"},
        {"return let go last", "28 left_alt\n30 left_alt return\n33 return\n35\n", "0"},
        {"right alt", "28 right_alt\n30 right_alt return\n33\n", "0"},
        {"alt alone", "28 left_alt\n30\n", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunTree run;
        run.write("keys", std::string("20 return\n21\n24 up\n25\n") + c.keys);
        ASSERT_EQ(RunSim(run.path(), "--start classic --keys " + run.file("keys") + " --frames 60 --state " +
                                         run.file("state.txt")),
                  0);
        auto state = ReadState(run.file("state.txt"));
        EXPECT_EQ(state["quit"], c.quit);
        if (std::string(c.quit) == "0") {
            EXPECT_EQ(state["paused"], "1");
            EXPECT_EQ(state["CurrentMenuSelection"], "3");
            EXPECT_EQ(state["frames"], "60");
        }
    }
}

TEST(Seams, QuittingInMidGameLeavesNoReplayOfIt) {
    // Pause, "Quit"; and a run cut off by its frame count: the slot keeps
    // its older game, and no recording is left beside it.
    const struct {
        const char* what;
        const char* keys;
    } cases[] = {
        {"pause menu quit", "2 x\n20 return\n21\n24 up\n25\n28 x\n29\n"},
        {"program closed", "2 x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunTree run;
        run.write("replay0", "an older game");
        run.write("keys", c.keys);
        ASSERT_EQ(RunSim(run.path(), "--start arcade --keys " + run.file("keys") + " --frames 40"), 0);
        EXPECT_EQ(run.read("replay0"), "an older game");
        struct stat st;
        EXPECT_NE(stat(run.file("replay0.tmp").c_str(), &st), 0);
    }
}

TEST(Seams, VerifyRefusesWhatIsNoReplayAndCountsWhatItPlays) {
    RunTree run;
    std::string header(52, '\0');
    const int32_t one = 1, classic = 1;
    std::memcpy(&header[0], &one, 4);
    std::memcpy(&header[24], &classic, 4);
    std::string block(2000, '\0');
    block[0] = 3;
    block[1] = 0x01;
    run.write("lone_count", header + block + std::string(1, '\x05'));
    // An oversized file: its size alone refuses it, nothing is read.
    run.write("huge", header);
    ASSERT_EQ(truncate(run.file("huge").c_str(), kReplayMaxBytes + 1), 0);
    const struct {
        const char* what;
        std::string file;
        int status;
    } cases[] = {
        {"endless zero bytes", "/dev/zero", 2},
        {"endless random bytes", "/dev/urandom", 2},
        {"larger than any replay", run.file("huge"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // timeout turns a hang into a failure instead of a stuck test.
        const std::string cmd = "timeout 20 " + std::string(VELKARIS_SIM_PATH) + " verify '" + c.file + "' --dir '" +
                                run.path() + "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    // A lone count byte after the last block is played with input 0, and
    // counted as the frames it stands for.
    const std::string out = run.file("verify.out");
    std::system((std::string(VELKARIS_SIM_PATH) + " verify '" + run.file("lone_count") + "' --dir '" + run.path() +
                 "' >'" + out + "' 2>/dev/null")
                    .c_str());
    EXPECT_EQ(ReadState(out)["recordedFrames"], "8");
}

}  // namespace
