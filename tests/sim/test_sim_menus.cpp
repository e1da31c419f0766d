#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/state.h"
#include "support.h"

using namespace testing_support;

namespace {

// Builds a control script press by press: each press holds its controls for
// `hold` frames and then lets go for `gap` frames, so every menu latch is
// released before the next press.
class Presses {
public:
    explicit Presses(long first) : frame_(first) {}
    void press(const std::string& controls, int hold = 1, int gap = 2) {
        text_ += std::to_string(frame_) + " " + controls + "\n";
        frame_ += hold;
        text_ += std::to_string(frame_) + "\n";
        frame_ += gap;
    }
    void repeat(const std::string& controls, int times) {
        for (int i = 0; i < times; ++i) press(controls);
    }
    void wait(int frames) { frame_ += frames; }
    long frame() const { return frame_; }
    const std::string& text() const { return text_; }

private:
    long frame_;
    std::string text_;
};

TEST(SimMenus, AWholeSessionPlayedByKeysAloneEndsThroughExitAndSavesTheSettings) {
    RunTree run;
    Presses p(130);  // the title gives way to the main menu at frame 126
    p.press("x");                  // main menu: Start Game
    p.press("x");                  // start-game menu: Classic
    p.wait(2);
    p.press("right", 8, 0);        // the nose turns from up to the right...
    p.press("x", 250, 0);          // ...and the thrust flies it into the right wall
    p.wait(400);                   // the explosion dies away: GAME OVER
    long game_over = p.frame() - 5;
    p.press("x");                  // leave the game-over screen: start-game menu
    p.repeat("down", 3);
    p.press("x");                  // Back: main menu
    p.press("down");
    p.press("x");                  // Options
    p.press("down");               // SFX Vol
    p.press("right", 20);          // held: 64 + 20
    p.repeat("down", 3);
    p.press("x");                  // Change Name: the keyboard
    p.press("x");                  // A
    p.repeat("right", 2);
    p.press("x");                  // C
    p.repeat("right", 2);
    p.press("x");                  // E
    p.repeat("down", 2);
    p.repeat("right", 5);          // the OK key
    p.press("x");                  // back to the options
    p.press("up");                 // Back, from the first row upwards
    p.press("x");                  // main menu
    p.press("up");                 // Exit, from the first row upwards
    p.press("x");
    long exit_frame = p.frame() - 3;

    run.write("keys.txt", p.text());
    // The game ends on the game-over screen, below a full table.
    run.FillHighScores("cle", 100000);
    ASSERT_EQ(RunSim(run.path(), "--frames 100000 --keys " + run.file("keys.txt") + " --shot " +
                                     std::to_string(game_over) + ":" + run.file("over.bmp") + " --state " +
                                     run.file("state.txt")),
              0);
    auto state = ReadState(run.file("state.txt"));
    EXPECT_EQ(state["quit"], "1");
    EXPECT_EQ(state["frames"], std::to_string(exit_frame));  // the run ended with "Exit"
    EXPECT_EQ(state["GameState"], "9");

    GlobalStateRecord saved;
    std::string cfg = run.read("Velkaris.cfg");
    ASSERT_EQ(cfg.size(), sizeof saved);
    std::memcpy(&saved, cfg.data(), sizeof saved);
    EXPECT_EQ(saved.sfxVolume, 84);
    EXPECT_EQ(saved.musicVolume, 64);
    EXPECT_STREQ(saved.playerName, "ACE");
    // The Classic game was played to its end.
    EXPECT_EQ(saved.gameMode, 1);
    EXPECT_EQ(saved.lives, 0);
}

// What the player sets in the options menu is saved as the menu is left:
// a game killed afterwards, with no shutdown at all, keeps it.
TEST(SimMenus, LeavingTheOptionsMenuSavesTheSettings) {
    RunTree run;
    Presses p(130);
    p.press("down");
    p.press("x");                  // Options
    p.press("down");               // SFX Vol
    p.press("right", 20);          // held: 64 + 20
    p.repeat("down", 4);
    p.press("x");                  // Back: main menu, where the run stays
    run.write("keys.txt", p.text());

    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(VELKARIS_SIM_PATH, VELKARIS_SIM_PATH, "run", "--dir", run.path().c_str(), "--keys",
              run.file("keys.txt").c_str(), (char*)nullptr);
        _exit(127);
    }
    // Nothing before the options menu's Back writes the settings file.
    struct stat st;
    for (int i = 0; i < 2000 && stat(run.file("Velkaris.cfg").c_str(), &st) != 0; ++i) usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    GlobalStateRecord saved;
    const std::string cfg = run.read("Velkaris.cfg");
    ASSERT_EQ(cfg.size(), sizeof saved);
    std::memcpy(&saved, cfg.data(), sizeof saved);
    EXPECT_EQ(saved.sfxVolume, 84);
}

}  // namespace
