#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The screens a run went through, from its state log: one "STATE" word per
// change of GameState or the pause, "STATEp" while paused.
std::string screens_of(const std::string& log) {
    std::istringstream lines(log);
    std::string line, out, last;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, state, paused;
        while (words >> word) {
            if (word.compare(0, 6, "state=") == 0) state = word.substr(6);
            if (word.compare(0, 7, "paused=") == 0) paused = word.substr(7);
        }
        const std::string screen = state + (paused == "1" ? "p" : "");
        if (screen != last) out += (out.empty() ? "" : " ") + screen;
        last = screen;
    }
    return out;
}

// A keyboard player's habits: Return, the keypad's Enter and Space confirm
// a row, Escape and Backspace go back from every menu, Return pauses and
// Escape resumes, and a key held from the screen before does nothing until
// it is let go.
TEST(SimMenus, KeyboardMenuKeysConfirmGoBackPauseAndResume) {
    RunTree run;
    Presses p(100);
    p.press("x", 40, 5);             // held as the title gives way at 126: nothing
    p.press("return");               // Start Game
    p.press("escape");               // back: main menu
    p.press("down");
    p.press("space");                // Options
    p.press("backspace");            // back
    p.repeat("down", 2);
    p.press("enter");                // Controls (the keypad's Enter)
    p.press("escape");
    p.repeat("down", 5);
    p.press("return");               // Credits
    p.press("backspace");
    p.repeat("down", 6);
    p.press("space");                // How To Play
    p.press("escape");
    p.repeat("down", 3);
    p.press("enter");                // High Scores
    p.press("escape");
    p.press("return");               // Start Game
    p.press("return", 20, 3);        // Classic, Return held into the game: no pause
    p.press("return", 3, 3);         // pauses
    p.press("escape", 10, 3);        // resumes, and held on it does not pause again
    p.press("return", 3, 3);         // pauses
    p.repeat("down", 2);
    p.press("return");               // Main Menu: the game-over screen
    run.write("keys.txt", p.text());
    ASSERT_EQ(RunSim(run.path(), "--frames " + std::to_string(p.frame()) + " --keys " + run.file("keys.txt") +
                                     " --log " + run.file("log.txt")),
              0);
    EXPECT_EQ(screens_of(run.read("log.txt")), "1 9 10 9 11 9 12 9 13 9 14 9 16 9 10 2 2p 2 2p 3");
    // Nothing the keys did changed a file but the settings the options
    // menu saves as it is left.
    EXPECT_NE(access(run.file("replay0").c_str(), F_OK), 0);
}

// Space confirms a menu row and is also the special weapon: the Space that
// starts an Arcade game, or resumes one from the pause menu, fires nothing
// until it is pressed anew.
TEST(SimMenus, TheSpaceThatStartsOrResumesAGameFiresNoSpecialWeapon) {
    RunTree run;
    Presses p(130);
    p.press("space");                // Start Game
    p.press("down");
    p.press("space", 20, 3);         // Arcade, Space held into the game
    long started = p.frame() - 1;
    p.press("return", 3, 3);         // pauses
    p.press("space", 20, 3);         // Resume, Space held into play
    long resumed = p.frame() - 1;
    p.press("space", 3, 3);          // a new press fires
    run.write("keys.txt", p.text());
    for (long frames : {started, resumed, p.frame()}) {
        ASSERT_EQ(RunSim(run.path(), "--frames " + std::to_string(frames) + " --keys " + run.file("keys.txt") +
                                         " --state " + run.file("state.txt")),
                  0);
        auto state = ReadState(run.file("state.txt"));
        EXPECT_EQ(state["GameState"], "2") << frames;
        EXPECT_EQ(state["specialCharges"], frames == p.frame() ? "2" : "3") << frames;
    }
}

}  // namespace
