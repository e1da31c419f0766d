// velkaris-sim verify with several replays: the game starts once, then each
// replay is played as a process of its own would play it, whatever was
// played before it, and judged: a whole game, a mode, skill and name the game
// offers, the recorded score and height, within the frame budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "records/replay.h"
#include "support.h"

using namespace testing_support;

namespace {

// The replays kept with the session-fuzz cases, beside this source tree.
std::string CaseReplay(const std::string& case_and_file) {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/tools/sessionfuzz/cases/" + case_and_file;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Output {
    int status;
    std::string out;
    std::string trace;
};

// `velkaris-sim verify FILES... --dir RUN` with `extra` options, its trace
// (when asked for) and standard output.
Output Verify(const RunTree& run, const std::vector<std::string>& files, const std::string& extra = "",
              bool trace = false) {
    std::string cmd = VELKARIS_SIM_PATH + std::string(" verify");
    for (const std::string& f : files) cmd += " '" + f + "'";
    cmd += " --dir '" + run.path() + "' " + extra;
    if (trace) cmd += " --trace '" + run.file("verify.trace") + "'";
    cmd += " >'" + run.file("verify.out") + "' 2>'" + run.file("verify.err") + "'";
    const int status = std::system(cmd.c_str());
    Output o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, run.read("verify.out"),
             trace ? run.read("verify.trace") : ""};
    std::remove(run.file("verify.trace").c_str());
    return o;
}

// The blocks of a batch's output, each from its "file" line up to the next.
std::vector<std::string> Blocks(const std::string& out) {
    std::vector<std::string> blocks;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "file ") == 0) blocks.emplace_back();
        if (!line.empty() && !blocks.empty()) blocks.back() += line + "\n";
    }
    return blocks;
}

// The verdict line's value in a block.
std::string VerdictOf(const std::string& block) {
    const size_t at = block.find("\nverdict ");
    return at == std::string::npos ? "(none)" : block.substr(at + 9, block.find('\n', at + 1) - at - 9);
}

// Records a game of `mode` on `skill` with the control script, played until
// it is over, and returns its replay's path.
std::string Record(const RunTree& run, const std::string& mode, int skill, int slot, const std::string& keys,
                   long frames, uint32_t clock) {
    GlobalStateRecord g;
    Settings_Defaults(&g);
    g.skillLevel = skill;
    g.recordSlot = slot;
    std::strcpy(g.playerName, "BATCH");
    run.write("Velkaris.cfg", std::string((const char*)&g, sizeof g));
    run.write("keys.txt", keys);
    EXPECT_EQ(RunSim(run.path(), "--clock " + std::to_string(clock) + " --start " + mode + " --frames " +
                                     std::to_string(frames) + " --keys " + run.file("keys.txt") + " --state " +
                                     run.file("state.txt") + " --until-game-over"),
              0);
    const std::string state = ReadState(run.file("state.txt"))["GameState"];
    EXPECT_TRUE(state == "3" || state == "16") << mode << " must end within the run, not in state " << state;
    const std::string kept = run.file(mode + std::to_string(skill));
    std::rename(run.file("replay" + std::to_string(slot)).c_str(), kept.c_str());
    return kept;
}

// The replays of every mode on both skills: the session-fuzz cases' (one of
// them ends on the line of a level bonus, height 181) and three games
// recorded here for the pairs those lack.
std::vector<std::string> EveryModeAndSkill(const RunTree& run) {
    return {
        CaseReplay("back-in-the-frame-of-a-wall-hit/replay5"),             // arcade easy
        CaseReplay("back-out-of-a-playback-after-a-level-bonus/replay2"),  // classic hard, a level bonus
        CaseReplay("banner-over-a-level-picture/replay0"),                 // adrenaline easy
        CaseReplay("run-ends-in-a-playback/replay9"),                      // classic hard
        Record(run, "classic", 0, 1,
               "2 x right\n4 x\n60 x right\n62 x\n86 x left\n89 x\n128 x right\n129 x\n152 x left\n154 x\n", 1500,
               2000),
        Record(run, "arcade", 1, 2, "2 x\n20 x c\n21 x\n40 x c\n41 x\n308 right\n316 x\n541 right\n549 x\n", 900,
               1000),
        Record(run, "adrenaline", 1, 3, "2 right\n5\n40 left z\n60\n", 3000, 5000),
    };
}

TEST(BatchVerify, EachReplayEndsAsInAProcessOfItsOwnInAnyOrder) {
    RunTree run;
    const std::vector<std::string> replays = EveryModeAndSkill(run);
    ASSERT_FALSE(HasFailure());

    // Each replay alone: its result lines and its trace.
    std::vector<std::string> alone_out, alone_trace;
    for (const std::string& r : replays) {
        const Output o = Verify(run, {r}, "", true);
        EXPECT_EQ(o.status, 0) << r;
        EXPECT_EQ(ReadState(run.file("verify.out"))["frames"], ReadState(run.file("verify.out"))["recordedFrames"])
            << r;
        alone_out.push_back(o.out);
        alone_trace.push_back(o.trace);
    }
    std::string modes;
    for (const std::string& out : alone_out) modes += out.substr(0, out.find("\nname ")) + ";";
    for (const char* pair : {"mode classic\nskill easy", "mode classic\nskill hard", "mode arcade\nskill easy",
                             "mode arcade\nskill hard", "mode adrenaline\nskill easy", "mode adrenaline\nskill hard"})
        EXPECT_NE(modes.find(pair), std::string::npos) << pair;

    std::vector<size_t> forward, reversed, doubled;
    for (size_t i = 0; i < replays.size(); ++i) {
        forward.push_back(i);
        reversed.insert(reversed.begin(), i);
        doubled.insert(doubled.end(), {i, i});
    }
    // The reversed batch draws every picture too: what the pictures of one
    // game leave on the screens must not reach the next either.
    const struct {
        std::vector<size_t> order;
        const char* extra;
    } batches[] = {{forward, ""}, {reversed, "--full"}, {doubled, ""}};
    for (const auto& b : batches) {
        const std::vector<size_t>& order = b.order;
        std::vector<std::string> files;
        std::string expected_trace;
        for (size_t i : order) {
            files.push_back(replays[i]);
            expected_trace += alone_trace[i];
        }
        const Output batch = Verify(run, files, b.extra, true);
        EXPECT_EQ(batch.status, 0);
        const std::vector<std::string> blocks = Blocks(batch.out);
        ASSERT_EQ(blocks.size(), order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(blocks[k], "file " + replays[order[k]] + "\n" + alone_out[order[k]] + "verdict ok\n")
                << "place " << k;
        }
        // Every frame of every game, numbered from 1 at each game: the
        // batch's trace is the lone traces one after another.
        EXPECT_TRUE(batch.trace == expected_trace) << "the batch's trace differs from the lone ones";
    }
}

std::string WithWord(std::string bytes, int offset, int32_t value) {
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
}

std::string WithName(std::string bytes, const char* name) {
    std::memset(&bytes[16], 0, 8);
    std::memcpy(&bytes[16], name, strnlen(name, 8));
    return bytes;
}

TEST(BatchVerify, TamperedCopiesOfAGoodReplayAreTold) {
    RunTree run;
    const std::string good_path = CaseReplay("back-out-of-a-playback-after-a-level-bonus/replay2");
    const std::string bytes = ReadFile(good_path);
    ASSERT_EQ(bytes.size(), 2052u);
    int32_t score, height;
    std::memcpy(&score, &bytes[8], 4);
    std::memcpy(&height, &bytes[12], 4);

    std::string counted_block(2000, '\0');
    for (size_t i = 0; i < counted_block.size(); i += 2) counted_block[i] = 10;
    std::mt19937 rng(7);
    std::string noise(3000, '\0');
    for (char& c : noise) c = (char)(rng() & 0xFF);

    const struct {
        const char* what;
        std::string bytes;
        const char* verdict;
    } cases[] = {
        {"as recorded", bytes, "ok"},
        {"score one more", WithWord(bytes, 8, score + 1), "score differs"},
        {"score zeroed", WithWord(bytes, 8, 0), "score differs"},
        {"height one less", WithWord(bytes, 12, height - 1), "height differs"},
        {"the last six of its twelve pairs cut off", bytes.substr(0, 52 + 2 * 6), "cut short"},
        {"no input at all", bytes.substr(0, 52), "cut short"},
        {"a block of empty pairs appended", bytes + std::string(2000, '\0'), "ok"},
        {"a block of input appended", bytes + counted_block, "extra input"},
        {"mode 7", WithWord(bytes, 24, 7), "bad mode"},
        {"mode 0", WithWord(bytes, 24, 0), "bad mode"},
        {"skill 2", WithWord(bytes, 28, 2), "bad skill"},
        {"skill -1", WithWord(bytes, 28, -1), "bad skill"},
        {"the keyboard's dash and space", WithName(bytes, "A-B C"), "ok"},
        {"eight letters, no end byte", WithName(bytes, "ABCDEFGH"), "ok"},
        {"no name", WithName(bytes, ""), "ok"},
        {"the delete key's picture", WithName(bytes, "AB<"), "bad name"},
        {"a quote", WithName(bytes, "A\"B"), "bad name"},
        {"a lower-case letter", WithName(bytes, "Abc"), "bad name"},
        {"a control byte", WithName(bytes, "A\x01"), "bad name"},
        {"0 bytes", "", "unreadable"},
        {"half a header", bytes.substr(0, 30), "unreadable"},
        {"random bytes", noise, "bad mode"},
    };
    // Every case between two plays of the good replay, which must stay
    // good whatever the case before it did.
    std::vector<std::string> files = {good_path};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(n++);
        run.write(name, c.bytes);
        files.push_back(run.file(name));
        files.push_back(good_path);
    }
    files.push_back(run.file("missing"));
    const Output batch = Verify(run, files);
    EXPECT_EQ(batch.status, 1);
    const std::vector<std::string> blocks = Blocks(batch.out);
    ASSERT_EQ(blocks.size(), files.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(VerdictOf(blocks[1 + 2 * i]), cases[i].verdict) << cases[i].what;
        EXPECT_EQ(blocks[2 + 2 * i], blocks[0]) << "the good replay after: " << cases[i].what;
    }
    EXPECT_EQ(VerdictOf(blocks.back()), "unreadable");
    EXPECT_EQ(VerdictOf(blocks[0]), "ok");
}

TEST(BatchVerify, AGamePastTheFrameBudgetIsTooLongAndLeavesNothingBehind) {
    RunTree run;
    // 295 frames of play, the last one losing the last life.
    const std::string short_game = CaseReplay("back-in-the-frame-of-a-wall-hit/replay5");
    // 511 frames stored.
    const std::string long_game = CaseReplay("back-out-of-a-playback-after-a-level-bonus/replay2");
    // The short game's header alone: no input stored, so the budget, not
    // the input, stops the game (on the floor, the timer would take
    // minutes of play).
    run.write("no_input", ReadFile(short_game).substr(0, kReplayHeaderSize));
    const std::string no_input = run.file("no_input");
    const Output alone = Verify(run, {short_game});
    ASSERT_EQ(alone.status, 0);

    // A budget of exactly the short game's frames lets it end whole; the
    // long one is refused for what its input holds, the empty one once it
    // has played its budget, its playback still open.
    const Output batch = Verify(run, {short_game, long_game, no_input, short_game}, "--max-frames 295");
    EXPECT_EQ(batch.status, 1);
    const std::vector<std::string> blocks = Blocks(batch.out);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], "file " + short_game + "\n" + alone.out + "verdict ok\n");
    EXPECT_EQ(blocks[1], "file " + long_game + "\nverdict too long\n");
    EXPECT_EQ(VerdictOf(blocks[2]), "too long");
    EXPECT_NE(blocks[2].find("\nframes 295\n"), std::string::npos) << blocks[2];
    EXPECT_EQ(blocks[3], blocks[0]);

    // Alone, each keeps the statuses verify has always had, the budget's
    // refusal being a failure to verify.
    const struct {
        std::string file;
        const char* extra;
        int status;
    } cases[] = {
        {long_game, "", 0},
        {long_game, "--max-frames 510", 1},
        {long_game, "--max-frames 511", 0},
        {no_input, "--max-frames 100", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Verify(run, {c.file}, c.extra).status, c.status) << c.file << " " << c.extra;
}

}  // namespace
