// One game at a time in a player's folder, and no replay of a game that did
// not reach its end: two velkaris-sim runs on one folder, ordered with stop
// and continue signals, and a run killed in mid-game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "records/replay.h"
#include "support.h"

using namespace testing_support;

namespace {

// Starts velkaris-sim run in the background with these arguments; what it
// says goes to `log` (nowhere when empty).
pid_t Spawn(const RunTree& run, const std::vector<std::string>& args, const std::string& log = "") {
    std::vector<std::string> all = {VELKARIS_SIM_PATH, "run", "--dir", run.path()};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Waits (at most 20 s) until `ready` holds.
template <typename Ready>
bool WaitFor(Ready ready) {
    for (int i = 0; i < 20000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool FolderLocked(const RunTree& run) {
    int fd = open(run.file("velkaris.lock").c_str(), O_RDWR);
    if (fd < 0) return false;
    const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
}

bool Exists(const RunTree& run, const std::string& name) {
    struct stat st;
    return stat(run.file(name).c_str(), &st) == 0;
}

// What a shell command prints.
std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

// Every file of the folder, HiScore/ included, with its bytes.
std::map<std::string, std::string> Contents(const RunTree& run) {
    std::map<std::string, std::string> files;
    for (const std::string sub : {"", "HiScore/"}) {
        DIR* d = opendir(run.file(sub).c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = sub + e->d_name;
            struct stat st;
            // sim.log is RunSim's own record of the run, not the game's.
            if (e->d_name[0] == '.' || name == "sim.log" || stat(run.file(name).c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            files[name] = run.read(name);
        }
        closedir(d);
    }
    return files;
}

TEST(PlayerFolder, ASecondCopyIsRefusedAndTheFirstGameIsArchivedWhole) {
    RunTree run;
    run.write("walls.keys", "2 x\n308 right\n316 x\n541 right\n549 x\n");
    const pid_t first = Spawn(run, {"--start", "arcade", "--keys", run.file("walls.keys"), "--frames", "3000",
                                    "--until-game-over"});
    ASSERT_TRUE(WaitFor([&] { return FolderLocked(run); }));
    kill(first, SIGSTOP);

    // The second copy starts a game of its own while the first is stopped.
    const auto before = Contents(run);
    std::string log;
    EXPECT_EQ(RunSim(run.path(), "--start arcade --frames 200", &log), 1);
    EXPECT_NE(log.find("another copy of the game"), std::string::npos) << log;
    const auto after = Contents(run);
    EXPECT_TRUE(after == before) << "the refused copy changed nothing";
    for (const auto& f : after)
        if (!before.count(f.first) || before.at(f.first) != f.second) ADD_FAILURE() << "changed: " << f.first;
    for (const auto& f : before)
        if (!after.count(f.first)) ADD_FAILURE() << "removed: " << f.first;

    kill(first, SIGCONT);
    const int status = Wait(first);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ReplayHeader h;
    ASSERT_EQ(ReplayReadHeader(run.file("HiScore/are01").c_str(), &h), 1);
    EXPECT_EQ(run.read("HiScore/are01"), run.read("replay0"));
    const std::string cmd = std::string(VELKARIS_SIM_PATH) + " verify '" + run.file("HiScore/are01") + "' --dir '" +
                            run.path() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the entry plays back to its score";
}

TEST(PlayerFolder, AGameKilledInMidGameLeavesNoTraceOnceTheNextStartHasRun) {
    RunTree run;
    run.write("replay0", "an older game");
    run.write("thrust.keys", "2 x\n");
    const pid_t game = Spawn(run, {"--start", "arcade", "--keys", run.file("thrust.keys"), "--frames", "1000000"});
    ASSERT_TRUE(WaitFor([&] { return Exists(run, "replay0.tmp"); }));
    kill(game, SIGKILL);
    Wait(game);
    EXPECT_EQ(run.read("replay0"), "an older game") << "the slot keeps its game, never the unfinished one";

    // The next start clears what the killed game left, and finds the
    // folder unlocked: the lock went with the process.
    EXPECT_EQ(RunSim(run.path(), "--frames 1"), 0);
    EXPECT_FALSE(Exists(run, "replay0.tmp"));
    EXPECT_EQ(run.read("replay0"), "an older game");
}

// A replay checked or rendered beside a game that is saving its own
// recording (replay3.tmp) leaves the folder exactly as it was: no leftover
// removed, no HiScore/ made (or made and removed again).
TEST(PlayerFolder, VerifyAndRenderBesideAGameChangeNothingInTheFolder) {
    RunTree recorded;
    recorded.write("walls.keys", "2 x\n308 right\n316 x\n541 right\n549 x\n");
    ASSERT_EQ(RunSim(recorded.path(), "--start arcade --frames 3000 --until-game-over --keys " +
                                          recorded.file("walls.keys")),
              0);
    ASSERT_TRUE(Exists(recorded, "replay0"));

    RunTree game;
    ScratchDir out;
    game.write("replay3.tmp", "the game beside is recording this");
    game.write("Velkaris.cfg.tmp", "and saving its settings");
    const std::string listing = "ls -lA --full-time '" + game.path() + "'";
    const std::string before = CommandOutput(listing);
    const auto files = Contents(game);
    const std::string sim = std::string("'") + VELKARIS_SIM_PATH + "' ";
    const std::string where = " --dir '" + game.path() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system((sim + "verify '" + recorded.file("replay0") + "'" + where).c_str()), 0);
    EXPECT_EQ(std::system((sim + "render '" + recorded.file("replay0") + "' --gif '" + out.file("clip.gif") + "' --every 50" +
                           where).c_str()),
              0);
    EXPECT_EQ(CommandOutput(listing), before);
    EXPECT_TRUE(Contents(game) == files);
    EXPECT_FALSE(Exists(game, "HiScore"));
}

// A lock that cannot be taken refuses the run with one line and exit 1,
// and changes nothing: no file is made where a dangling link points.
TEST(PlayerFolder, ALockThatCannotBeTakenRefusesTheRun) {
    const struct { const char* name; const char* make; } locks[] = {
        {"a folder", "mkdir velkaris.lock"},
        {"a dangling link", "ln -s ../target velkaris.lock"},
    };
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.name);
        RunTree run;
        ASSERT_EQ(std::system(("cd '" + run.path() + "' && " + lock.make).c_str()), 0);
        ScratchDir logs;
        const std::string listing = "ls -lA --full-time '" + run.path() + "' '" + run.file("../target") + "' 2>&1";
        const std::string before = CommandOutput(listing);
        const std::string cmd = std::string("'") + VELKARIS_SIM_PATH + "' run --dir '" + run.path() +
                                "' --frames 5 >'" + logs.file("log") + "' 2>&1";
        const int status = std::system(cmd.c_str());
        const std::string said = logs.read("log");
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("velkaris.lock"), std::string::npos) << said;
        EXPECT_EQ(CommandOutput(listing), before);
    }
}

// A run stopped by SIGTERM, SIGINT or SIGHUP says so, exits with 128 and
// the signal's number, and writes no state file that would pass for a
// finished run's; it shuts the game down as the game does (the settings
// are saved).
TEST(PlayerFolder, ARunStoppedByASignalSaysSoAndFailsWithoutResults) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        RunTree run;
        ScratchDir logs;
        const pid_t pid = Spawn(run, {"--state", run.file("state.txt")}, logs.file("log"));
        ASSERT_TRUE(WaitFor([&] { return FolderLocked(run); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        const int status = Wait(pid);
        const std::string said = logs.read("log");
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << said;
        EXPECT_NE(said.find("velkaris-sim: stopped by signal " + std::to_string(sig)), std::string::npos) << said;
        EXPECT_FALSE(Exists(run, "state.txt"));
        EXPECT_TRUE(Exists(run, "Velkaris.cfg"));
    }
}

}  // namespace
