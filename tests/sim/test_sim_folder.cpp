// One game at a time in a player's folder, and no replay of a game that did
// not reach its end: two velkaris-sim runs on one folder, ordered with stop
// and continue signals, and a run killed in mid-game.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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

// Starts velkaris-sim run in the background with these arguments.
pid_t Spawn(const RunTree& run, const std::vector<std::string>& args) {
    std::vector<std::string> all = {VELKARIS_SIM_PATH, "run", "--dir", run.path()};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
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

TEST(PlayerFolder, AGameKilledInMidGameLeavesNoReplayOnceTheNextStartHasRun) {
    RunTree run;
    run.write("replay0", "an older game");
    run.write("thrust.keys", "2 x\n");
    const pid_t game = Spawn(run, {"--start", "arcade", "--keys", run.file("thrust.keys"), "--frames", "1000000"});
    ASSERT_TRUE(WaitFor([&] { return Exists(run, "replay0.tmp"); }));
    kill(game, SIGKILL);
    Wait(game);
    EXPECT_FALSE(Exists(run, "replay0")) << "the slot never holds the unfinished game";

    // The next start clears what the killed game left, and finds the
    // folder unlocked: the lock went with the process.
    EXPECT_EQ(RunSim(run.path(), "--frames 1"), 0);
    EXPECT_FALSE(Exists(run, "replay0.tmp"));
    EXPECT_FALSE(Exists(run, "replay0"));
}

}  // namespace
