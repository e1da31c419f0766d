/*
 * Checks how playing a replay changes the global game state and how that state is put back. The
 * fixture fills GlobalState with one set of values as the player's and keeps a second set,
 * different in each compared field, for the replay's header. A test puts a replay where
 * replay_filename points, starts it with HostStartPlayback and steps it with PlayFrame. It then
 * ends the playback by the back action or a game over and compares GlobalState with the player's
 * copy. Refused files, extreme gravity values and the rebuilding of recorded terrain are covered
 * too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/random.h"
#include "particles/pool.h"
#include "particles/simulation.h"
#include "playfield/terrain.h"
#include "records/records_fixture.h"
#include "records/replay.h"
#include "screens/playback.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"

namespace records_test {
namespace {

class Playback : public ReplayGameTest {
protected:
    // The base set-up runs first, so the values below are laid over whatever it leaves in
    // GlobalState.
    void SetUp() override {
        ReplayGameTest::SetUp();
        GlobalStateRecord& g = GlobalState;
        // The player's own settings.
        g.gameMode = 1;
        g.skillLevel = 0;
        g.particleGravityX = 1;
        g.particleGravityY = 2;
        g.shipGravityX = 3;
        g.shipGravityY = 4;
        g.reserved120 = 5;
        player_ = g;
        // The replay's.
        replay_ = g;
        // Every field that ExpectPlayersSettings compares gets a value unlike the player's, for
        // example skillLevel 1 against 0 and shipGravityX -6 against 3. With equal values a field
        // that was never restored would go unnoticed.
        replay_.gameMode = 3;
        replay_.skillLevel = 1;
        replay_.particleGravityX = 0;
        replay_.particleGravityY = 4000;
        replay_.shipGravityX = -6;
        replay_.shipGravityY = 3276;
        replay_.reserved120 = 120;
        std::strcpy(replay_filename, "HiScore/ade01");
    }
    // Holds after a playback has ended by any route. gameMode is left out on purpose, because the
    // replay's mode stays in force afterwards; the null playbackFile shows that the playback no
    // longer holds its file.
    void ExpectPlayersSettings() {
        const GlobalStateRecord& g = GlobalState;
        EXPECT_EQ(g.skillLevel, player_.skillLevel);
        EXPECT_EQ(g.particleGravityX, player_.particleGravityX);
        EXPECT_EQ(g.particleGravityY, player_.particleGravityY);
        EXPECT_EQ(g.shipGravityX, player_.shipGravityX);
        EXPECT_EQ(g.shipGravityY, player_.shipGravityY);
        EXPECT_EQ(g.reserved120, player_.reserved120);
        EXPECT_EQ(playbackFile, nullptr);
    }
    // Copies both levels into one vector of 2 * kMapPixels values, current level first. A copy is
    // needed because starting another game builds new terrain.
    static std::vector<uint16_t> Maps() {
        std::vector<uint16_t> maps(pCurrentLevel, pCurrentLevel + kMapPixels);
        maps.insert(maps.end(), pNextLevel, pNextLevel + kMapPixels);
        return maps;
    }
    GlobalStateRecord player_, replay_;
};

TEST_F(Playback, ABadReplayIsRefusedAndChangesNothing) {
    const std::string good = ReplayBytes(replay_, 7, 100, 10, {{5, 1}});
    // Patches four bytes in a copy of the good replay, so each case has a single fault. The cases
    // below use offset 24 for the mode and 28 for the skill.
    auto with_word = [&](int offset, int32_t v) {
        std::string b = good;
        std::memcpy(&b[offset], &v, 4);
        return b;
    };
    struct Case { const char* what; std::string bytes; bool write; };
    const Case cases[] = {
        {"missing", "", false},
        {"short header", good.substr(0, 51), true},
        {"mode 0", with_word(24, 0), true},
        {"mode 4", with_word(24, 4), true},
        {"skill -1", with_word(28, -1), true},
        {"skill 2", with_word(28, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file, so the bytes of the case before cannot be read by
        // mistake. The result is ignored, as there may be nothing to remove.
        std::remove(replay_filename);
        if (c.write) Write(replay_filename, c.bytes);
        // Taken after the bad file is written, so that file is in both listings and only something
        // added or removed by HostStartPlayback makes them differ.
        const std::vector<std::string> files = Listing();
        GameState = STATE_MAIN_MENU;
        const GlobalStateRecord before = GlobalState;
        EXPECT_EQ(HostStartPlayback(), 0);
        EXPECT_EQ(std::memcmp(&before, &GlobalState, sizeof before), 0) << "settings untouched, playMode stays 1";
        EXPECT_EQ(GameState, STATE_MAIN_MENU);
        EXPECT_EQ(playbackFile, nullptr);
        EXPECT_EQ(Listing(), files) << "nothing written";
    }
}

TEST_F(Playback, LeavingWithBackRestoresThePlayersSettingsAndKeepsTheMode) {
    Write(replay_filename, ReplayBytes(replay_, 7, 100, 10, {{5, 0x21}, {200, 0x01}}));
    ASSERT_EQ(HostStartPlayback(), 1);
    const GlobalStateRecord& g = GlobalState;
    EXPECT_EQ(g.playMode, 2);
    EXPECT_EQ(GameState, STATE_PLAYING);
    EXPECT_EQ(g.gameMode, 3);
    EXPECT_EQ(g.skillLevel, 1);
    EXPECT_EQ(g.shipGravityX, -6);
    EXPECT_EQ(g.reserved120, 120);
    EXPECT_EQ(inputLatch, 1);
    // Eight frames go past the first pair's 5 and stay well inside the second's 200, so the input
    // must now be 0x01 and no longer 0x21.
    for (int i = 0; i < 8; ++i) PlayFrame();
    EXPECT_EQ(Console_data, 0x01) << "the second pair is playing";
    PlayFrame(true);
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
    EXPECT_EQ(CurrentGameMenu, STATE_MAIN_MENU);
    EXPECT_EQ(g.playMode, 1);
    EXPECT_EQ(g.gameMode, 3) << "the replay's mode stays";
    ExpectPlayersSettings();
}

TEST_F(Playback, TheGameOverOfAPlaybackRestoresThePlayersSettingsAndArchivesNothing) {
    replay_.gameMode = 1;
    Write(replay_filename, ReplayBytes(replay_, 7, 100, 10, {{5, 1}}));
    ASSERT_EQ(HostStartPlayback(), 1);
    PlayFrame();
    HostLoseLife();
    // Clearing the particles replaces the frames in which they would run out, so a single
    // HostCheckLifeLost is enough to reach the game-over state.
    Init_Reset_Particles();
    const std::vector<std::string> files = Listing();
    HostCheckLifeLost();
    EXPECT_EQ(GameState, STATE_GAME_OVER);
    ExpectPlayersSettings();
    EXPECT_EQ(Listing(), files);
    // Leaving the game-over screen ends the playback for good.
    actionFire = 1;
    // With the latch clear, fire counts as a new press; a latched one would not leave the screen.
    inputLatch = 0;
    HostGameOverStep();
    EXPECT_EQ(GameState, STATE_MAIN_MENU);
    EXPECT_EQ(GlobalState.playMode, 1);
}

TEST_F(Playback, GravityWordsOfAnySizePlayWithoutOverflow) {
    // The first case is the header of a replay the fuzzer made: its ship
    // gravity overflowed the ship's velocity within a few frames.
    struct Case { int32_t particleX, particleY, shipX, shipY; };
    // The values fit an int32_t, but repeated adding does not: twice 0x5A000000 is 3019898880,
    // above the limit of 2147483647. The later rows try both extremes and mixed signs.
    const Case cases[] = {
        {0x39000000, 48, 0, 0x5A000000},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-0x7000000, 0x7000000, 0x7000000, -0x7000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.shipX << " " << c.shipY);
        replay_.gameMode = 2;
        replay_.particleGravityX = c.particleX;
        replay_.particleGravityY = c.particleY;
        replay_.shipGravityX = c.shipX;
        replay_.shipGravityY = c.shipY;
        Write(replay_filename, ReplayBytes(replay_, 12345, 0, 0, {{10, 0x61}, {12, 0x01}, {200, 0x21}}));
        ASSERT_EQ(HostStartPlayback(), 1);
        // Play, and between lives let the particles run as the frame loop
        // does, until the lives run out or 300 frames have passed.
        for (int frame = 0; frame < 300 && (GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST);
             ++frame) {
            if (GameState == STATE_PLAYING) {
                PlayFrame();
                // The side walls still hold the ship, whatever its speed.
                ASSERT_GE(ship.posX >> 16, -ship.width / 2);
                // posX has 16 fraction bits, so the shift gives whole pixels. With the check
                // above, half the ship may pass either edge: a width of 20 allows -10 to 310.
                ASSERT_LE(ship.posX >> 16, 320 - ship.width / 2);
            }
            Process_Particles();
            HostCheckLifeLost();
        }
        // A game still running after 300 frames is left with back, so the settings are checked
        // after a real end of the playback.
        if (GameState == STATE_PLAYING) PlayFrame(true);
        ExpectPlayersSettings();
    }
}

TEST_F(Playback, APlaybackBuildsTheRecordedGamesTerrain) {
    // The recording seeds the generator before the first level is built, and
    // the playback seeds it from the header before its game start.
    GlobalState.gameMode = 2;
    HostStartArcadeGame();
    const std::vector<uint16_t> recorded = Maps();
    PlayFrame();
    HostWriteConsoleInput(Console_data, true, true);
    std::strcpy(replay_filename, "replay0");
    // Moves the generator away from the recording's sequence, so equal maps can only come from the
    // seed in the replay's header.
    init_genrand(1);  // whatever the generator did since
    ASSERT_EQ(HostStartPlayback(), 1);
    EXPECT_TRUE(Maps() == recorded);
}

}  // namespace
}  // namespace records_test
