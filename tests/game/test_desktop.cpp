// The velkaris program on a desktop: its command line and remembered
// display choice, the install that reads its data from PREFIX/share and
// writes to the player's folder, and the refusal to start without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/desktop.h"
#include "support.h"

#ifdef VELKARIS_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

using testing_support::RunTree;
using testing_support::ScratchDir;

// A display name no X server can ever have: the display number is not a
// number, so the X library refuses it without connecting anywhere.
const char* const kNoSuchDisplay = ":velkaris-none";

// The longest a started game may take before it counts as hung and is
// killed, so that a game that does not end fails its test instead of
// holding it up.
const int kGameTimeLimitMs = 60000;

// Waits for the game `pid` to end, at most kGameTimeLimitMs; its exit
// status, -1 when a signal ended it, -2 when it had to be killed.
int WaitForGame(pid_t pid) {
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= kGameTimeLimitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game did not end within " << kGameTimeLimitMs << " ms";
            return -2;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAndRemove(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}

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

    // The file is replaced whole, never written through: a link in its
    // place leaves what it points at alone.  A folder that is not there
    // is a failed save.
    dir.write("elsewhere", "not the game's");
    ASSERT_EQ(symlink("elsewhere", dir.file("linked.cfg").c_str()), 0);
    ASSERT_TRUE(SaveDesktopSettings(dir.file("linked.cfg").c_str(), saved));
    EXPECT_EQ(dir.read("elsewhere"), "not the game's");
    EXPECT_NE(dir.read("linked.cfg").find("scale 5"), std::string::npos);
    EXPECT_FALSE(SaveDesktopSettings(dir.file("no/such/desktop.cfg").c_str(), saved));
}

// Starts the game program with `env` prepended and `args` after it, in
// `cwd`, its output going to `out`.  The shell and env exec it, so the
// process started is the game's own.
pid_t StartGame(const std::string& program, const std::string& cwd, const std::string& env, const std::string& out,
                const std::string& args = "") {
    std::string cmd = "cd '" + cwd + "' && exec env " + env + " '" + program + "' " + args + " >'" + out + "' 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Runs the game program with `env` prepended and `args` after it, in `cwd`; returns its exit
// status and its output.  With stop_after_ms the program is sent SIGTERM
// (as a closed window would end it) after that long.
int RunGame(const std::string& program, const std::string& cwd, const std::string& env, int stop_after_ms,
            std::string* log, const std::string& args = "") {
    std::string out = cwd + "/game.log";
    pid_t pid = StartGame(program, cwd, env, out, args);
    if (stop_after_ms > 0) {
        usleep((useconds_t)stop_after_ms * 1000);
        kill(pid, SIGTERM);
    }
    const int status = WaitForGame(pid);
    *log = ReadAndRemove(out);
    return status;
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

// Whether some process holds the lock of the folder `dir`.
bool FolderLocked(const std::string& dir) {
    int fd = open((dir + "/velkaris.lock").c_str(), O_RDWR | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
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
    const std::string envs[] = {std::string("-u SDL_VIDEODRIVER DISPLAY=") + kNoSuchDisplay,
                                "-u SDL_VIDEODRIVER -u DISPLAY"};
    for (const std::string& env : envs) {
        EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), env, 0, &log), 1) << env;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.rfind("velkaris: ", 0), 0u) << log;
        EXPECT_FALSE(exists(cwd.file("Velkaris.cfg")));
    }
    EXPECT_NE(log.find("DISPLAY"), std::string::npos) << log;

    // A driver the player asked for is used as it is.
    EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(),
                      std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=") + kNoSuchDisplay, 800, &log),
              0)
        << log;

    // ... and when it cannot open, that is the one line too, never a
    // fallback to another driver (SDL's text-art drivers draw in the
    // terminal).
    ScratchDir other;
    EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, other.path(),
                      std::string("SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy DISPLAY=") + kNoSuchDisplay, 0, &log),
              1);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.rfind("velkaris: no display", 0), 0u) << log;
    EXPECT_FALSE(exists(other.file("Velkaris.cfg")));
}

// The display the check found is the only one SDL may use: left to choose,
// SDL would fall back to drawing letters in the terminal whenever its own
// connection failed after the check had passed.
TEST(Desktop, TheDisplayFoundIsSDLsOnlyDriver) {
    if (access("/dev/fb0", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine has a frame buffer";
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    // Xvfb chooses a free display number itself and writes it to fd 3.  The
    // pipe stays open until the server is stopped: closed as soon as the
    // number had been read, Xvfb now and then stopped with "Cannot write
    // display number to fd 3" before it answered.
    int numbers[2];
    ASSERT_EQ(pipe(numbers), 0);
    const pid_t server = fork();
    if (server == 0) {
        dup2(numbers[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x16", (char*)nullptr);
        _exit(127);
    }
    close(numbers[1]);
    std::string display = ":";
    char c;
    while (read(numbers[0], &c, 1) == 1 && c != '\n') display += c;
    const bool got = display.size() > 1;

    const char* const old = std::getenv("SDL_VIDEODRIVER");
    const std::string kept = old ? old : "";
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", display.c_str(), 1);
    std::string why;
    const bool found = got && DisplayAvailable(&why);
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string chosen = driver ? driver : "(unset)";

    // Nothing answers: no choice is made.
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", kNoSuchDisplay, 1);
    const bool none = DisplayAvailable(&why);
    const bool left_unset = std::getenv("SDL_VIDEODRIVER") == nullptr;

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    close(numbers[0]);
    if (old) setenv("SDL_VIDEODRIVER", kept.c_str(), 1);
    EXPECT_TRUE(found) << "Xvfb at " << display;
    EXPECT_EQ(chosen, "x11");
    EXPECT_FALSE(none);
    EXPECT_TRUE(left_unset);
}

// Closing the terminal (SIGHUP), Ctrl+C (SIGINT) and SIGTERM end the game
// as closing its window does: status 0 and the session's settings saved.
TEST(Desktop, StopSignalsEndTheGameAndSaveTheSettings) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        RunTree run;
        const std::string out = run.file("game.log");
        const pid_t pid = StartGame(VELKARIS_GAME_PATH, run.path(), "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", out);
        // The game catches the signals from just after taking the lock on.
        for (int i = 0; i < 2000 && !FolderLocked(run.path()); ++i) usleep(10000);
        usleep(300000);
        kill(pid, sig);
        EXPECT_EQ(WaitForGame(pid), 0) << ReadAndRemove(out);
        struct stat st;
        ASSERT_EQ(stat(run.file("Velkaris.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 132);
    }
}

// A lock that cannot be taken keeps the game out, with one line, and
// nothing in the folder changes: no file is made where a dangling link
// points.
TEST(Desktop, ALockThatCannotBeTakenRefusesTheStart) {
    const struct { const char* name; const char* make; } locks[] = {
        {"a folder", "mkdir velkaris.lock"},
        {"a dangling link", "ln -s ../target velkaris.lock"},
        {"a link to a file", "echo kept >../target && ln -s ../target velkaris.lock"},
    };
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.name);
        ScratchDir top;
        const std::string game = top.file("game");
        ASSERT_EQ(std::system(("mkdir '" + game + "' && cd '" + game + "' && " + lock.make).c_str()), 0);
        // The folder to the second (a file made and removed again shows in
        // its time) and whatever the link points at.
        const std::string listing = "ls -lA --full-time '" + game + "' '" + top.file("target") + "' 2>&1";
        const std::string before = CommandOutput(listing);
        const std::string out = top.file("game.log");
        const int status = WaitForGame(StartGame(VELKARIS_GAME_PATH, game, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", out));
        const std::string log = ReadAndRemove(out);
        EXPECT_EQ(status, 1) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("velkaris.lock"), std::string::npos) << log;
        EXPECT_EQ(CommandOutput(listing), before);
    }
}

TEST(Desktop, BadCommandLineExitsWithStatusTwo) {
    ScratchDir cwd;
    std::string log;
    EXPECT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), "", 0, &log, "--zoom"), 2);
    EXPECT_NE(log.find("usage: velkaris"), std::string::npos) << log;
}

// The start-up notes are for looking into a problem: a player's terminal
// shows them only with --verbose.
TEST(Desktop, StartUpNotesOnlyWithVerbose) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "without --verbose");
        ScratchDir cwd;
        std::string log;
        ASSERT_EQ(RunGame(VELKARIS_GAME_PATH, cwd.path(), "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", 800, &log,
                          verbose ? "--verbose" : ""),
                  0)
            << log;
        // (A level script's notes come with a game; LevelScriptTest has them.)
        for (const char* note : {"Startup.", "Serial Cable"})
            EXPECT_EQ(log.find(note) != std::string::npos, verbose) << note << " in: " << log;
    }
}

#ifdef VELKARIS_HAVE_X11
// The window named `name` at or below `w`, or 0.
Window FindNamedWindow(::Display* d, Window w, const char* name) {
    char* got = nullptr;
    if (XFetchName(d, w, &got) && got) {
        const bool same = std::strcmp(got, name) == 0;
        XFree(got);
        if (same) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = FindNamedWindow(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// Resized (with no window manager: the window takes the size asked), the
// window shows the picture at the largest whole scale that fits, centred
// on black.
TEST(Desktop, AResizedWindowShowsTheLargestWholeScaleCentred) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    int numbers[2];
    ASSERT_EQ(pipe(numbers), 0);
    const pid_t server = fork();
    if (server == 0) {
        dup2(numbers[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", (char*)nullptr);
        _exit(127);
    }
    close(numbers[1]);
    std::string display = ":";
    char c;
    while (read(numbers[0], &c, 1) == 1 && c != '\n') display += c;
    ASSERT_GT(display.size(), 1u);

    RunTree run;
    const pid_t game = StartGame(VELKARIS_GAME_PATH, run.path(),
                                 "DISPLAY=" + display + " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy",
                                 run.file("game.log"), "--scale 1 --window");
    ::Display* d = XOpenDisplay(display.c_str());
    Window w = 0;
    for (int i = 0; d && i < 1000 && !w; ++i) {
        w = FindNamedWindow(d, DefaultRootWindow(d), "Velkaris");
        if (!w) usleep(10000);
    }
    struct Size {
        int w, h, scale;
    };
    for (const Size& size : {Size{700, 500, 2}, Size{1000, 800, 3}, Size{330, 1000, 1}}) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        if (!w) break;
        XResizeWindow(d, w, (unsigned)size.w, (unsigned)size.h);
        XSync(d, False);
        const int pw = 320 * size.scale, ph = 240 * size.scale;
        const int x0 = (size.w - pw) / 2, y0 = (size.h - ph) / 2;
        long border = -1, lit = 0;
        // A few frames for the game to take the new size and redraw; on a
        // busy machine it may take longer.
        for (int tries = 0; tries < 40 && (border != 0 || lit <= (long)(pw / 3) * (ph / 3) / 2); ++tries) {
            usleep(250000);
            XImage* image = XGetImage(d, w, 0, 0, (unsigned)size.w, (unsigned)size.h, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            border = lit = 0;
            for (int y = 0; y < size.h; y += 3)
                for (int x = 0; x < size.w; x += 3) {
                    const bool inside = x >= x0 && x < x0 + pw && y >= y0 && y < y0 + ph;
                    const bool black = (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
                    if (!inside && !black) ++border;
                    if (inside && !black) ++lit;
                }
            XDestroyImage(image);
        }
        EXPECT_EQ(border, 0) << "pixels lit outside the picture at scale " << size.scale;
        EXPECT_GT(lit, (long)(pw / 3) * (ph / 3) / 2) << "the picture fills its place at scale " << size.scale;
    }
    EXPECT_NE(w, 0u) << "no window named Velkaris on " << display;
    if (d) XCloseDisplay(d);
    kill(game, SIGTERM);
    EXPECT_EQ(WaitForGame(game), 0) << ReadAndRemove(run.file("game.log"));
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    close(numbers[0]);
}
#endif

}  // namespace
