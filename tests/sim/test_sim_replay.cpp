// Replays that never drift: games recorded by velkaris-sim with scripted
// input, each played back by `velkaris-sim verify` in a fresh process, must
// end with the recorded score and height after exactly the recorded frames,
// and the playback's frame trace must equal the recording's line for line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "records/replay.h"
#include "support.h"

using namespace testing_support;

namespace {

struct SyncGame {
    std::string name;
    std::string start;  // classic, arcade or adrenaline
    int skill;
    int slot;
    std::string keys;   // control script
    long frames;        // frames to run: enough for the game to end
    uint32_t clock;
    bool from_menu = false;  // started by keys from the main menu, not --start
};

// Starts the game from the main menu by keys instead: "Start Game", down to
// the mode's row, confirm.  The play script's frames move back so that its
// frame 2 is again the first frame of play.
void StartFromMenu(SyncGame* game) {
    const char* modes[] = {"classic", "arcade", "adrenaline"};
    int row = 0;
    while (row < 2 && game->start != modes[row]) ++row;
    std::ostringstream keys;
    long frame = 130;  // the title gives way to the main menu at frame 126
    keys << frame << " x\n" << frame + 1 << "\n";
    for (int i = 0; i < row; ++i) {
        frame += 3;
        keys << frame << " down\n" << frame + 1 << "\n";
    }
    frame += 3;
    keys << frame << " x\n" << frame + 1 << "\n";  // the game starts in this frame's logic
    const long offset = frame - 1;
    std::istringstream play(game->keys);
    std::string line;
    while (std::getline(play, line)) {
        std::istringstream words(line);
        long f;
        if (!(words >> f)) continue;
        std::string rest;
        std::getline(words, rest);
        keys << f + offset << rest << "\n";
    }
    game->keys = keys.str();
    game->frames += offset;
    game->from_menu = true;
}

struct Verified {
    int status;
    std::map<std::string, std::string> out;
    std::string trace;
};

// Runs `velkaris-sim verify FILE --dir DIR` with extra arguments; its output
// and trace go to `outputs`, or else to the run tree.
Verified Verify(const RunTree& run, const std::string& file, const std::string& extra = "",
                const ScratchDir* outputs = nullptr) {
    Verified v;
    if (!outputs) outputs = &run;
    const std::string out = outputs->file("verify.out"), trace = outputs->file("verify.trace");
    std::string cmd = std::string(VELKARIS_SIM_PATH) + " verify '" + file + "' --dir '" + run.path() + "' --trace '" +
                      trace + "' " + extra + " >'" + out + "' 2>'" + outputs->file("verify.err") + "'";
    int status = std::system(cmd.c_str());
    v.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    v.out = ReadState(out);
    v.trace = outputs->read("verify.trace");
    std::remove(trace.c_str());
    return v;
}

// The first line at which two traces differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    while (true) {
        bool ga = (bool)std::getline(x, la), gb = (bool)std::getline(y, lb);
        if (!ga && !gb) return "none";
        if (la != lb || ga != gb) return "recorded '" + la + "' played '" + lb + "'";
    }
}

void WriteSettings(const RunTree& run, int skill, int slot) {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    g.skillLevel = skill;
    g.recordSlot = slot;
    std::strcpy(g.playerName, "Sync");
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
}

// Records the game and verifies its replay; returns the replay's bytes.
std::string RecordAndVerify(RunTree& run, const SyncGame& game, bool compare_full_path = false) {
    SCOPED_TRACE(game.name);
    WriteSettings(run, game.skill, game.slot);
    run.write("keys.txt", game.keys);
    const std::string replay = run.file("replay" + std::to_string(game.slot));
    std::map<std::string, std::string> state;
    // A game that climbs earns time with every level: one still in play
    // when the run ends is played again for twice as long.
    for (long frames = game.frames; frames <= 16 * game.frames; frames *= 2) {
        std::remove(replay.c_str());
        const std::string start = game.from_menu ? "" : " --start " + game.start;
        EXPECT_EQ(RunSim(run.path(), "--clock " + std::to_string(game.clock) + start + " --frames " + std::to_string(frames) + " --keys " + run.file("keys.txt") +
                                         " --state " + run.file("state.txt") + " --trace " + run.file("rec.trace") +
                                         " --until-game-over"),
                  0);
        state = ReadState(run.file("state.txt"));
        if (state["GameState"] != "2" && state["GameState"] != "6") break;
    }
    EXPECT_TRUE(state["GameState"] == "3" || state["GameState"] == "16")
        << "the run must end on the game's end screen, not " << state["GameState"];
    const std::string recorded_trace = run.read("rec.trace");

    Verified v = Verify(run, replay);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out["replayedScore"], v.out["recordedScore"]);
    EXPECT_EQ(v.out["replayedHeight"], v.out["recordedHeight"]);
    EXPECT_EQ(v.out["replayedScore"], state["score"]);
    EXPECT_EQ(v.out["frames"], v.out["recordedFrames"]) << "the playback ends at the recorded final frame";
    EXPECT_EQ(v.out["skill"], game.skill ? "hard" : "easy");
    EXPECT_EQ(v.out["mode"], game.start);
    EXPECT_EQ(v.out["name"], "Sync");
    EXPECT_TRUE(v.trace == recorded_trace) << "first difference: " << FirstDifference(recorded_trace, v.trace);

    if (compare_full_path) {
        // Drawing every picture must not change anything the game reads back;
        // timing the playback adds its line on standard error and changes
        // none of the result lines.
        Verified full = Verify(run, replay, "--full --timing");
        EXPECT_EQ(full.status, 0);
        EXPECT_TRUE(full.trace == v.trace) << "first difference: " << FirstDifference(full.trace, v.trace);
        EXPECT_EQ(full.out, v.out);
        EXPECT_NE(run.read("verify.err").find("playback: " + v.out["frames"] + " frames in "), std::string::npos);
    }
    return run.read("replay" + std::to_string(game.slot));
}

std::vector<std::pair<int, int>> Pairs(const std::string& replay) {
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = kReplayHeaderSize; i + 1 < replay.size(); i += 2)
        if (replay[i]) pairs.emplace_back((uint8_t)replay[i], (uint8_t)replay[i + 1]);
    return pairs;
}

bool Contains(const std::vector<std::pair<int, int>>& pairs, const std::vector<std::pair<int, int>>& run) {
    for (size_t i = 0; i + run.size() <= pairs.size(); ++i)
        if (std::equal(run.begin(), run.end(), pairs.begin() + i)) return true;
    return false;
}

const int kNothing = 0x00, kLeft = 0x50, kRight = 0x60;

TEST(ReplaySync, HoldsOf255And510FramesThenAChangeAndAGameEndingByTheTimer) {
    // Arcade sat on the floor: no input for 255 frames, left for 510, right
    // for 510, then nothing until the timer ends each life.
    RunTree run;
    SyncGame game{"holds", "arcade", 0, 3, "2\n257 left\n767 right\n1277\n", 18500, 1000};
    auto pairs = Pairs(RecordAndVerify(run, game, true));
    EXPECT_TRUE(Contains(pairs, {{255, kNothing}, {255, kLeft}, {255, kLeft}, {255, kRight}, {255, kRight}, {255, kNothing}}));
}

TEST(ReplaySync, InputChangingEveryFrameRollsOverBlocks) {
    RunTree run;
    std::string keys;
    for (int f = 2; f < 2602; ++f) keys += std::to_string(f) + (f % 2 ? " right\n" : " left\n");
    keys += "2602\n";
    SyncGame game{"every frame", "arcade", 1, 0, keys, 18500, 1000};
    const std::string replay = RecordAndVerify(run, game);
    EXPECT_GE(replay.size(), 52u + 3 * 2000u);
    EXPECT_GE(Pairs(replay).size(), 2600u);
}

TEST(ReplaySync, SpecialShotsThenTheWalls) {
    // Arcade: two special shots and a crash into rock, then two lives flown
    // into the right wall along the cleared start area.
    RunTree run;
    SyncGame game{"walls", "arcade", 0, 9, "2 x\n20 x c\n21 x\n40 x c\n41 x\n308 right\n316 x\n541 right\n549 x\n",
                  900, 1000};
    auto pairs = Pairs(RecordAndVerify(run, game, true));
    int shots = 0;
    for (auto& p : pairs) shots += (p.second & 0x80) ? p.first : 0;
    EXPECT_EQ(shots, 2);
}

TEST(ReplaySync, PausesWithFragsInFlight) {
    // Adrenaline on Hard digs all the time; the pause menu opens and
    // resumes every 25 frames while frags fly.
    RunTree run;
    std::string keys;
    for (int f = 10; f < 600; f += 25)
        keys += std::to_string(f) + " return\n" + std::to_string(f + 1) + "\n" + std::to_string(f + 5) + " x\n" +
                std::to_string(f + 6) + "\n" + std::to_string(f + 9) + " left\n" + std::to_string(f + 11) + "\n";
    SyncGame game{"pauses", "adrenaline", 1, 5, keys, 1500, 1000};
    RecordAndVerify(run, game, true);
}

TEST(ReplaySync, GamesStartedFromTheMenusByKeys) {
    RunTree run;
    SyncGame classic{"classic", "classic", 0, 0,
                     "2 x right\n4 x\n60 x right\n62 x\n86 x left\n89 x\n128 x right\n129 x\n152 x left\n"
                     "154 x\n211 x left\n213 x\n234 x right\n237 x\n291 x left\n293 x\n348 x right\n350 x\n",
                     1500, 2000};
    StartFromMenu(&classic);
    RecordAndVerify(run, classic, true);
    SyncGame adrenaline{"adrenaline", "adrenaline", 1, 6, "2 right\n5\n40 left z\n60\n", 3000, 5000};
    StartFromMenu(&adrenaline);
    RecordAndVerify(run, adrenaline);
}

TEST(VerifyCommand, ExitStatusTellsAgreementAndNothingIsWritten) {
    RunTree recorded;
    WriteSettings(recorded, 0, 0);
    recorded.write("keys.txt", "2 x right\n4 x\n60 x right\n62 x\n86 x left\n89 x\n");
    ASSERT_EQ(RunSim(recorded.path(), "--clock 2000 --start classic --frames 900 --keys " + recorded.file("keys.txt")), 0);
    const std::string good = recorded.read("replay0");
    ASSERT_GE(good.size(), 2052u);

    // Played in a tree of its own, which must stay as it was: no settings,
    // no replay slot, no high score directory.
    RunTree fresh;
    auto listing = [&] {
        std::system(("ls -R '" + fresh.path() + "' >'" + recorded.file("ls.txt") + "'").c_str());
        return recorded.read("ls.txt");
    };
    const std::string before = listing();
    Verified v = Verify(fresh, recorded.file("replay0"), "", &recorded);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out["replayedScore"], v.out["recordedScore"]);
    EXPECT_EQ(listing(), before);

    auto with_word = [&](int offset, uint32_t value) {
        std::string b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    uint32_t score;
    std::memcpy(&score, good.data() + 8, 4);
    struct Case { const char* what; std::string bytes; int status; };
    const Case cases[] = {
        {"another score", with_word(8, score + 1), 1},
        {"another height", with_word(12, 9999), 1},
        {"short header", good.substr(0, 51), 2},
        {"mode 4", with_word(24, 4), 2},
        {"skill 2", with_word(28, 2), 2},
    };
    for (const Case& c : cases) {
        recorded.write("case", c.bytes);
        EXPECT_EQ(Verify(fresh, recorded.file("case"), "", &recorded).status, c.status) << c.what;
    }
    EXPECT_EQ(Verify(fresh, recorded.file("missing"), "", &recorded).status, 2);
    EXPECT_EQ(Verify(fresh, recorded.file("replay0"), "--keys k.txt", &recorded).status, 2) << "run's options";
    EXPECT_EQ(listing(), before);
}

// Games of random modes, skills and scripted input: runs of 1 to 510 frames
// of random controls, now and then a pause with a resume, then nothing held
// until the game ends; every other one started from the menus by keys.  VELKARIS_SYNC_GAMES sets how many (default 3),
// VELKARIS_SYNC_FIRST the number of the first (default 0).
SyncGame RandomGame(int n) {
    std::mt19937 rng(1000 + n);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* modes[] = {"classic", "arcade", "adrenaline"};
    SyncGame g{"random " + std::to_string(n), modes[pick(0, 2)], pick(0, 1), pick(0, 9), "", 0,
               (uint32_t)pick(1000, 100000)};
    const int lengths[] = {1, 1, 1, 2, 3, 5, 8, 20, 40, 100, 255, 510};
    const char* controls[] = {"x", "left", "right", "z", "c"};
    const int script_end = pick(100, 4000);
    std::ostringstream keys;
    int f = 2;
    while (f < script_end) {
        if (pick(0, 19) == 0) {
            const int wait = pick(1, 30);
            keys << f << " return\n" << f + 1 << "\n" << f + 1 + wait << " x\n";
            f += 2 + wait;
            continue;
        }
        keys << f;
        for (const char* c : controls)
            if (pick(0, 2) == 0) keys << " " << c;
        keys << "\n";
        f += lengths[pick(0, 11)];
    }
    // Then nothing held until the game ends (on Adrenaline thrust, else
    // sat out to the timer).
    keys << f << "\n";
    g.keys = keys.str();
    g.frames = f + 3 * 99 * 60 + 3000;
    // Every other game starts from the menus.
    if (n % 2) StartFromMenu(&g);
    return g;
}

TEST(ReplaySync, RandomGames) {
    const char* env = std::getenv("VELKARIS_SYNC_GAMES");
    const char* first_env = std::getenv("VELKARIS_SYNC_FIRST");
    const int count = env ? std::atoi(env) : 3;
    const int first = first_env ? std::atoi(first_env) : 0;
    RunTree run;
    for (int n = first; n < first + count; ++n) {
        RecordAndVerify(run, RandomGame(n));
        if (HasFailure()) break;
    }
}

}  // namespace
