// The velkaris program on a desktop: its command line and remembered
// display choice, the install that reads its data from PREFIX/share and
// writes to the player's folder, and the refusal to start without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/desktop.h"
#include "support.h"

namespace {

using testing_support::ScratchDir;

TEST(Desktop, CommandLineChoosesScaleAndMode) {
    const struct { std::vector<const char*> args; int scale; bool fullscreen; bool ok; } cases[] = {
        {{}, 2, false, true},  // the remembered choice stands
        {{"--scale", "3"}, 3, false, true},
        {{"--scale", "0"}, 0, false, true},
        {{"--fullscreen"}, 2, true, true},
        {{"--fullscreen", "--window"}, 2, false, true},
        {{"--scale"}, 2, false, false},
        {{"--scale", "x"}, 2, false, false},
        {{"--scale", "-1"}, 2, false, false},
        {{"--scale", "17"}, 2, false, false},
        {{"--big"}, 2, false, false},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("velkaris")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        DisplayChoice choice;
        choice.scale = 2;
        bool help = false;
        std::string error;
        bool ok = ParseGameArgs((int)argv.size(), argv.data(), &choice, &help, &error);
        std::string trace = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(ok, c.ok) << trace;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << trace;
            continue;
        }
        EXPECT_EQ(choice.scale, c.scale) << trace;
        EXPECT_EQ(choice.fullscreen, c.fullscreen) << trace;
    }
}

TEST(Desktop, SettingsFileRemembersTheChoice) {
    ScratchDir dir;
    DisplayChoice saved;
    saved.scale = 5;
    saved.fullscreen = true;
    ASSERT_TRUE(SaveDesktopSettings(dir.file("desktop.cfg").c_str(), saved));
    DisplayChoice loaded;
    LoadDesktopSettings(dir.file("desktop.cfg").c_str(), &loaded);
    EXPECT_EQ(loaded.scale, 5);
    EXPECT_TRUE(loaded.fullscreen);

    // Bad values and unknown lines leave what was there; no file, too.
    dir.write("bad.cfg", "scale 99\nfullscreen yes\nzoom 3\nscale\n");
    LoadDesktopSettings(dir.file("bad.cfg").c_str(), &loaded);
    LoadDesktopSettings(dir.file("none.cfg").c_str(), &loaded);
    EXPECT_EQ(loaded.scale, 5);
    EXPECT_TRUE(loaded.fullscreen);
}

// Runs the game program with `env` prepended and `args` after it, in `cwd`; returns its exit
// status and its output.  With stop_after_ms the program is sent SIGTERM
// (as a closed window would end it) after that long.
int RunGame(const std::string& program, const std::string& cwd, const std::string& env, int stop_after_ms,
            std::string* log, const std::string& args = "") {
    std::string out = cwd + "/game.log";
    std::string cmd = "cd '" + cwd + "' && exec env " + env + " '" + program + "' " + args + " >'" + out + "' 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (stop_after_ms > 0) {
        usleep((useconds_t)stop_after_ms * 1000);
        kill(pid, SIGTERM);
    }
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    *log = s.str();
    std::remove(out.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// An install made the way cmake --install lays it out: the program in
// bin/, the run-time data read-only in share/velkaris.  Started from an
// unrelated folder, the game reads the data from the install and writes
// its settings and high score folder to $XDG_DATA_HOME/velkaris, which it
// creates; nothing is written anywhere else.
TEST(Desktop, InstalledGameReadsTheInstallAndWritesThePlayersFolder) {
    ScratchDir prefix, elsewhere, home;
    std::string share = prefix.file("share/velkaris");
    std::string setup = "mkdir -p '" + prefix.file("bin") + "' '" + share + "' && cp '" VELKARIS_GAME_PATH "' '" +
                        prefix.file("bin/velkaris") + "' && cd '" VELKARIS_RUN_DIR
                        "' && cp -r Images font bscript sounds music musicdir.cfg '" + share +
                        "/' && chmod -R a-w '" + share + "'";
    ASSERT_EQ(std::system(setup.c_str()), 0);

    std::string xdg = home.file("data");
    std::string log;
    int status = RunGame(prefix.file("bin/velkaris"), elsewhere.path(),
                         "-u DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + xdg + "'", 1500,
                         &log);
    std::system(("chmod -R u+w '" + share + "'").c_str());
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Couldn't"), std::string::npos) << log;  // font, scripts and sounds were found

    std::string player = xdg + "/velkaris";
    struct stat st;
    ASSERT_EQ(stat(player.c_str(), &st), 0) << log;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((player + "/Velkaris.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 132);
    EXPECT_TRUE(exists(player + "/HiScore"));
    // Under the dummy driver there is no desktop, so no desktop settings.
    EXPECT_FALSE(exists(player + "/desktop.cfg"));
    EXPECT_FALSE(exists(share + "/Velkaris.cfg"));
    EXPECT_FALSE(exists(share + "/HiScore"));
    EXPECT_FALSE(exists(elsewhere.file("Velkaris.cfg")));
    EXPECT_FALSE(exists(elsewhere.file("HiScore")));

    // With HOME alone the folder is ~/.local/share/velkaris.
    status = RunGame(prefix.file("bin/velkaris"), elsewhere.path(),
                     "-u DISPLAY -u XDG_DATA_HOME SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + home.path() + "'",
                     800, &log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(exists(home.file(".local/share/velkaris/Velkaris.cfg")));

    // A relative HOME is named as such, not taken for an unset one, and
    // nothing is made relative to wherever the game was started.
    status = RunGame(prefix.file("bin/velkaris"), elsewhere.path(),
                     "-u DISPLAY -u XDG_DATA_HOME SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=p", 0, &log);
    EXPECT_EQ(status, 1) << log;
    EXPECT_NE(log.find("HOME (p) is a relative path"), std::string::npos) << log;
    EXPECT_FALSE(exists(elsewhere.file("p")));
}

// Without a display SDL 1.2 would draw the game as letters in the
// terminal; the game says why it cannot start instead, unless the player
// chose a video driver.
TEST(Desktop, NoDisplayMeansOneLineAndStatusOne) {
    if (access("/dev/fb0", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine has a frame buffer";
    ScratchDir cwd;
    std::string log;
    const char* const envs[] = {"-u SDL_VIDEODRIVER DISPLAY=:97", "-u SDL_VIDEODRIVER -u DISPLAY"};
    for (const char* env : envs) {
        EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), env, 0, &log), 1) << env;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.rfind("velkaris: ", 0), 0u) << log;
        EXPECT_FALSE(exists(cwd.file("Velkaris.cfg")));
    }
    EXPECT_NE(log.find("DISPLAY"), std::string::npos) << log;

    // A driver the player asked for is used as it is.
    EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=:97", 800,
                      &log),
              0)
        << log;
}

TEST(Desktop, BadCommandLineExitsWithStatusTwo) {
    ScratchDir cwd;
    std::string log;
    EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), "", 0, &log, "--zoom"), 2);
    EXPECT_NE(log.find("usage: velkaris"), std::string::npos) << log;
}

}  // namespace
