// The verifier's known game (selfcheck/ in the run tree): a run tree that
// plays it differently is refused at start, a good one judges as before, and
// a run tree that breaks under a running verifier makes it retry, never
// refuse.  Each test plays in a scratch copy of the staged run tree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/server_harness.h"

namespace server_test {
namespace {

namespace fs = std::filesystem;

const char kQuestion[] = ": is --data the game's run tree of this version?";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The first level of the known game draws its rock in the colours of this
// script: with no colour pair (one byte, "2" made "0") the rock is drawn in
// the colour of nothing, and games fly through it.
const char kScript[] = "/bscript/sunset.lev";
std::string WithoutColours(std::string script) {
    const size_t at = script.find("\n2\n");
    if (at == std::string::npos) throw std::runtime_error("sunset.lev has no line \"2\"");
    script[at + 1] = '0';
    return script;
}

class VerifierSelfCheck : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = ScratchFolder("selfcheck");
        tree_ = scratch_ + "/tree";
        fs::copy(VELKARIS_RUN_DIR, tree_, fs::copy_options::recursive);
        fs::create_directories(scratch_ + "/site");
        WriteText(scratch_ + "/site/index.html", "<!doctype html><title>Velkaris</title>\n");
    }
    void TearDown() override { RemoveFolder(scratch_); }

    std::vector<std::string> ServeArgs() const {
        return {"serve", "--db", "sqlite:" + scratch_ + "/scores.db", "--listen", "127.0.0.1:0",
                "--site", scratch_ + "/site", "--data", tree_};
    }
    int Port(Process& p) {
        EXPECT_TRUE(p.WaitFor("\"event\":\"listening\"", 30)) << p.Log();
        const std::string log = p.Log();
        const size_t at = log.find("\"port\":");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 7);
    }
    long Upload(int port, const std::string& file, const std::string& player) {
        const Reply r = Http(port, "POST", "/api/replays", ReplayBytes(file), {{"X-Velkaris-Token", "secret-of-" + player}});
        EXPECT_EQ(r.status, 202) << r.body;
        return std::atol(Field(r.body, "id").c_str());
    }

    std::string scratch_, tree_;
};

TEST_F(VerifierSelfCheck, ARunTreeThatPlaysTheKnownGameDifferentlyRefusesToStart) {
    struct Case {
        const char* what;
        std::function<void(const std::string& tree)> change;
        const char* says;  // the one line begins so
    };
    const Case cases[] = {
        {"a level script's byte changed",
         [](const std::string& t) { WriteText(t + kScript, WithoutColours(ReadText(t + kScript))); },
         "velkaris-server: the verifier's known game scored "},
        {"no level scripts (another game's folder)",
         [](const std::string& t) { fs::remove_all(t + "/bscript"); },
         "velkaris-server: the verifier's known game scored "},
        {"the known game's result edited",
         [](const std::string& t) {
             const std::string path = t + "/selfcheck/known-game.txt";
             std::string text = ReadText(path);
             text.replace(text.find("\nscore "), 7, "\nscore 1");
             WriteText(path, text);
         },
         "velkaris-server: the verifier's known game scored "},
        {"a run tree without the known game",
         [](const std::string& t) { fs::remove(t + "/selfcheck/known-game.rpl"); },
         "velkaris-server: the verifier's known game cannot be read"},
        {"a run tree of an older version (no selfcheck/)",
         [](const std::string& t) { fs::remove_all(t + "/selfcheck"); },
         "velkaris-server: the verifier's known game has no expected result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFolder(tree_);
        fs::copy(VELKARIS_RUN_DIR, tree_, fs::copy_options::recursive);
        c.change(tree_);
        for (const char* command : {"serve", "work"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = ServeArgs();
            if (std::string(command) == "work") args = {"work", "--db", "sqlite:" + scratch_ + "/scores.db", "--data", tree_};
            const std::string log_path = scratch_ + "/" + command + ".log";
            fs::remove(log_path);
            Process p(args, log_path);
            const int status = p.Wait(30);
            ASSERT_TRUE(WIFEXITED(status)) << p.Log();
            EXPECT_EQ(WEXITSTATUS(status), 1) << p.Log();
            const std::string log = p.Log();
            EXPECT_EQ(log.find("\"event\":\"listening\""), std::string::npos) << log;
            EXPECT_EQ(log.find("\"event\":\"worker started\""), std::string::npos) << log;
            // One line of the server's own that names the fault and the question.
            const size_t at = log.find(c.says);
            ASSERT_NE(at, std::string::npos) << log;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find(kQuestion), std::string::npos) << line;
            EXPECT_EQ(log.find("velkaris-server:", at + 1), std::string::npos) << log;
        }
    }
}

TEST_F(VerifierSelfCheck, AGoodRunTreeStartsAndJudgesEveryReplayAsVelkarisSimVerify) {
    Process p(ServeArgs(), scratch_ + "/serve.log");
    const int port = Port(p);
    ASSERT_NE(port, 0);
    // The known game was judged first; these must come out as they do
    // alone in velkaris-sim verify (the figures of GoodReplays).
    for (const GoodReplay& g : GoodReplays()) {
        SCOPED_TRACE(g.file);
        const std::string verdict = AwaitVerdict(port, Upload(port, g.file, g.player));
        EXPECT_EQ(Field(verdict, "status"), "verified") << verdict;
        EXPECT_EQ(Field(verdict, "score"), std::to_string(g.score));
        EXPECT_EQ(Field(verdict, "height"), std::to_string(g.height));
    }
    EXPECT_EQ(p.Log().find("self-check failed"), std::string::npos) << p.Log();
}

TEST_F(VerifierSelfCheck, ARunTreeBrokenUnderARunningVerifierMakesItRetryNotRefuse) {
    Process p(ServeArgs(), scratch_ + "/serve.log");
    const int port = Port(p);
    ASSERT_NE(port, 0);
    const std::string good_script = ReadText(tree_ + kScript);

    // The game reads a level's script when the level starts, so an edit
    // after start reaches the next game judged.
    WriteText(tree_ + kScript, WithoutColours(good_script));
    const long broken = Upload(port, "classic-easy-BO-380.rpl", "BO");
    ASSERT_TRUE(p.WaitFor("\"event\":\"verifier self-check failed\"", 30)) << p.Log();
    ASSERT_TRUE(p.WaitFor("\"result\":\"retry\"", 10)) << p.Log();
    std::string status = Field(Http(port, "GET", "/api/replays/" + std::to_string(broken)).body, "status");
    EXPECT_EQ(status, "queued");
    EXPECT_NE(p.Log().find("\"refusal\":\"cut short\""), std::string::npos) << p.Log();

    // Mended, the next check passes and the verifier judges again.
    WriteText(tree_ + kScript, good_script);
    ASSERT_TRUE(p.WaitFor("\"event\":\"verifier self-check passed\"", 10)) << p.Log();
    const std::string verdict = AwaitVerdict(port, Upload(port, "classic-easy-ANN-604.rpl", "ANN"));
    EXPECT_EQ(Field(verdict, "status"), "verified") << verdict;
    // The retried game waits its turn (the storage's back-off), still queued.
    status = Field(Http(port, "GET", "/api/replays/" + std::to_string(broken)).body, "status");
    EXPECT_TRUE(status == "queued" || status == "verified") << status;
    EXPECT_EQ(p.Log().find("\"result\":\"refused\""), std::string::npos) << p.Log();
}

// A stored file whose header the upload check refuses (it may have been
// stored before that check was made) is refused with that check's reason,
// not played.  The file is changed in the database while no worker runs.
TEST_F(VerifierSelfCheck, AStoredFileWithABadHeaderIsRefusedWithTheUploadChecksReason) {
    const std::string db = scratch_ + "/scores.db";
    std::vector<std::string> args = ServeArgs();
    args.insert(args.end(), {"--workers", "0"});
    Process serve(args, scratch_ + "/serve.log");
    const int port = Port(serve);
    ASSERT_NE(port, 0);
    const long id = Upload(port, "classic-easy-BO-380.rpl", "BO");
    // Mode 7 (the header's word at byte 24), as the upload check sees it.
    const std::string script =
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1])\n"
        "b = bytearray(c.execute('SELECT bytes FROM submission_file WHERE id = ?', (int(sys.argv[2]),)).fetchone()[0])\n"
        "b[24:28] = (7).to_bytes(4, 'little')\n"
        "c.execute('UPDATE submission_file SET bytes = ? WHERE id = ?', (bytes(b), int(sys.argv[2])))\n"
        "c.commit()\n";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/python3", "python3", "-c", script.c_str(), db.c_str(), std::to_string(id).c_str(),
              (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Process work({"work", "--db", "sqlite:" + db, "--data", tree_}, scratch_ + "/work.log");
    const std::string verdict = AwaitVerdict(port, id);
    EXPECT_EQ(Field(verdict, "status"), "refused") << verdict << work.Log();
    EXPECT_EQ(Field(verdict, "reason"), "not a replay: it names no game mode and skill") << verdict;
}

}  // namespace
}  // namespace server_test
