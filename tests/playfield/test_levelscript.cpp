/*
 * Writes short level scripts into a scratch directory, loads them with loadscript_background and
 * checks the return value, the global ObjBack and the text printed. A script is read in a fixed
 * order: picture name, number of colour pairs, the pairs (edge then fill), number of ship colours,
 * the ship colours. ObjBack outlives each load, so several tests load twice to see what the second
 * load replaces or releases. The last tests run loadScripts, which looks for bscript under the
 * working directory and fills snames and NumBackLevels, so they change directory and go back.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "playfield/levelscript.h"
#include "support.h"

using testing_support::ScratchDir;
using testing_support::ScratchScreen;

namespace {

// Keeps the top 5, 6 and 5 bits of the components: (255, 128, 0) gives 31 << 11 plus 32 << 5,
// which is 0xFC00. Each component must lie in 0 to 255, since a larger one would spill into the
// neighbouring field.
uint16_t rgb565(int r, int g, int b) {
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Loads `text` as a script and returns what it printed.
struct Loaded {
    // 1 when the whole script was read, 0 when it was refused.
    int result;
    std::string output;
};

class LevelScriptTest : public ::testing::Test {
protected:
    ScratchScreen screen;
    ScratchDir dir;

    // Every call overwrites the same test.lev, so a test can load one script after another, and
    // ObjBack then describes the latest load.
    Loaded load(const std::string& text) {
        dir.write("test.lev", text);
        std::string path = dir.file("test.lev");
        ::testing::internal::CaptureStdout();
        int result = loadscript_background(path.c_str());
        // Pushes out text still held in the stdio buffer so that it belongs to this capture.
        std::fflush(stdout);
        return {result, ::testing::internal::GetCapturedStdout()};
    }
};

TEST_F(LevelScriptTest, ReadsPictureColourPairsAndShipColours) {
    Loaded r = load("# sunset level\nsunset.bmp\n2\n255 128 0   96 48 0\n200 200 200 80 80 80\n1\n255 255 0\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_STREQ(ObjBack.backgroundFile, "sunset.bmp");
    ASSERT_EQ(ObjBack.numColourPairs, 2);
    EXPECT_EQ(ObjBack.edgeColours[0], rgb565(255, 128, 0));
    EXPECT_EQ(ObjBack.fillColours[0], rgb565(96, 48, 0));
    EXPECT_EQ(ObjBack.edgeColours[1], rgb565(200, 200, 200));
    EXPECT_EQ(ObjBack.fillColours[1], rgb565(80, 80, 80));
    ASSERT_EQ(ObjBack.numShipColours, 1);
    EXPECT_EQ(ObjBack.shipColourList[0], rgb565(255, 255, 0));
    // The notes are printed only with --verbose.
    EXPECT_EQ(r.output, "");
    // The flag is global, so it is cleared again straight after the load; other tests compare the
    // output exactly.
    LogVerbose = true;
    r = load("# sunset level\nsunset.bmp\n2\n255 128 0   96 48 0\n200 200 200 80 80 80\n1\n255 255 0\n");
    LogVerbose = false;
    EXPECT_EQ(r.output, "Background Image: sunset.bmp\nnumber of colours: 2\n");
}

TEST_F(LevelScriptTest, CommentsBlanksIndentationAndCarriageReturnsAreSkipped) {
    Loaded plain = load("a.bmp\n1\n1 2 3 4 5 6\n1\n7 8 9\n");
    ASSERT_EQ(plain.result, 1);
    // Taken by value, because the second load replaces the lists these entries live in.
    uint16_t edge = ObjBack.edgeColours[0], ship = ObjBack.shipColourList[0];
    // Same data as the plain script. Only the first word of the picture line counts, so "extra"
    // must not end up in the file name.
    Loaded messy = load("\r\n# c\r\n   \t\r\n  a.bmp  extra\r\n\t# c2\r\n 1\r\n\r\n\t1 2 3 4 5 6\r\n   1\r\n7 8 9\r\n");
    ASSERT_EQ(messy.result, 1);
    EXPECT_STREQ(ObjBack.backgroundFile, "a.bmp");
    EXPECT_EQ(ObjBack.edgeColours[0], edge);
    EXPECT_EQ(ObjBack.shipColourList[0], ship);
}

TEST_F(LevelScriptTest, ComponentsKeepTheirLowEightBits) {
    // 300 is 256 + 44 and keeps 44, -1 keeps 255 and 256 keeps 0. The word "x" is no number and
    // also counts as 0.
    ASSERT_EQ(load("a.bmp\n1\n300 -1 0 0 0 0\n1\n256 x 1\n").result, 1);
    EXPECT_EQ(ObjBack.edgeColours[0], rgb565(44, 255, 0));
    EXPECT_EQ(ObjBack.fillColours[0], 0);  // black: open space in a map
    EXPECT_EQ(ObjBack.shipColourList[0], rgb565(0, 0, 1));
}

TEST_F(LevelScriptTest, MissingTokensCountAsZero) {
    // The pair line gives only red and green of the edge, so its blue and the whole fill become 0.
    // A short line is accepted; only an absent line is an error.
    ASSERT_EQ(load("a.bmp\n1\n255 255\n1\n9\n").result, 1);
    EXPECT_EQ(ObjBack.edgeColours[0], rgb565(255, 255, 0));
    EXPECT_EQ(ObjBack.fillColours[0], 0);
}

TEST_F(LevelScriptTest, EmptyListsLoad) {
    // With both counts at 0 the script is complete, so the trailing line does not affect the
    // result.
    Loaded r = load("a.bmp\n0\n0\nnot read\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(ObjBack.numColourPairs, 0);
    EXPECT_EQ(ObjBack.numShipColours, 0);
    EXPECT_EQ(ObjBack.shipColourList, nullptr);
}

TEST_F(LevelScriptTest, EachTruncationReportsItsSection) {
    // Each text stops just before the section named in its message, in the order the loader reads
    // them.
    const struct { const char* text; const char* message; } cases[] = {
        {"# only a comment\n", "invalid background filename"},
        {"a.bmp\n", "invalid foreground colour number"},
        {"a.bmp\n2\n1 2 3 4 5 6\n", "invalid colour pair triplet"},
        {"a.bmp\n1\n1 2 3 4 5 6\n", "invalid ship colour num"},
        {"a.bmp\n1\n1 2 3 4 5 6\n2\n1 1 1\n", "invalid colour triplet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Loaded r = load(c.text);
        EXPECT_EQ(r.result, 0);
        std::string expected = std::string("LEV file error with file ") + dir.file("test.lev") + " (" + c.message + ").";
        // Guards the subtraction below, which is unsigned and would wrap if the output were
        // shorter. Only the end of the output is compared, so earlier text does not matter.
        ASSERT_GE(r.output.size(), expected.size());
        EXPECT_EQ(r.output.substr(r.output.size() - expected.size()), expected);
    }
}

TEST_F(LevelScriptTest, AFailedLoadKeepsOnlyCompleteEntries) {
    // Three pairs are promised and one is present, so the count must end at 1.
    ASSERT_EQ(load("a.bmp\n3\n1 2 3 4 5 6\n").result, 0);
    EXPECT_EQ(ObjBack.numColourPairs, 1);  // never a count of unread entries
    EXPECT_EQ(ObjBack.edgeColours[0], rgb565(1, 2, 3));
}

TEST_F(LevelScriptTest, AFailedLoadNeverKeepsACountForAReleasedList) {
    // Each failure follows a complete script: the lists of that script are
    // released, so no count may go on promising entries.
    const struct { const char* text; int pairs, ships; } cases[] = {
        {"# only a comment\n", 0, 0},
        {"a.bmp\n", 0, 0},
        {"a.bmp\n2\n1 2 3 4 5 6\n", 1, 0},
        {"a.bmp\n1\n1 2 3 4 5 6\n", 1, 0},
        {"a.bmp\n1\n1 2 3 4 5 6\n2\n1 1 1\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Loads two entries of each kind before every failure, so a stale count would show up as
        // 2.
        ASSERT_EQ(load("good.bmp\n2\n1 1 1 2 2 2\n3 3 3 4 4 4\n2\n5 5 5\n6 6 6\n").result, 1);
        EXPECT_EQ(load(c.text).result, 0);
        EXPECT_EQ(ObjBack.numColourPairs, c.pairs);
        EXPECT_EQ(ObjBack.numShipColours, c.ships);
        // A list pointer is set exactly when its count is above zero.
        EXPECT_EQ(ObjBack.edgeColours != nullptr, c.pairs > 0);
        EXPECT_EQ(ObjBack.shipColourList != nullptr, c.ships > 0);
    }
    ASSERT_EQ(load("good.bmp\n1\n1 1 1 2 2 2\n1\n5 5 5\n").result, 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(loadscript_background("bscript/nothing-here.lev"), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ObjBack.numColourPairs, 0);
    EXPECT_EQ(ObjBack.numShipColours, 0);
    EXPECT_STREQ(ObjBack.backgroundFile, "good.bmp");  // not reached: kept
}

TEST_F(LevelScriptTest, MissingFileIsReported) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(loadscript_background("bscript/nothing-here.lev"), 0);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Couldn't open LEV file bscript/nothing-here.lev.");
}

TEST_F(LevelScriptTest, DamagedCountsNeverCrashOrOverrun) {
    // Negative counts read no list; absurd counts are refused, not allocated.
    Loaded negative = load("a.bmp\n-5\n-2\n");
    // A negative count is not an error: it acts as an empty list and the load succeeds, unlike the
    // huge counts below.
    EXPECT_EQ(negative.result, 1);
    EXPECT_EQ(ObjBack.numColourPairs, 0);
    EXPECT_EQ(ObjBack.numShipColours, 0);
    Loaded huge = load("a.bmp\n2147483647\n1 2 3 4 5 6\n");
    EXPECT_EQ(huge.result, 0);
    EXPECT_EQ(ObjBack.numColourPairs, 0);
    // No colour pairs, so that the loader gets as far as the ship count.
    Loaded huge_ships = load("a.bmp\n0\n999999999\n");
    EXPECT_EQ(huge_ships.result, 0);
    EXPECT_EQ(ObjBack.numShipColours, 0);
}

TEST_F(LevelScriptTest, OverlongLinesAndNamesStayInBounds) {
    std::string name(600, 'n');
    // The first line has 604 characters, so 350 remain after the 254 that become the name.
    Loaded r = load(name + ".bmp\n1\n" + std::string(400, ' ') + "1 2 3 4 5 6\n0\n");
    // The long name is read as several lines: its first 254 characters are
    // the picture, the rest become the next data lines (counts of 0 here).
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(ObjBack.numColourPairs, 0);
    EXPECT_EQ(std::strlen(ObjBack.backgroundFile), 254u);
}

TEST(LevelScriptList, ListsOnlyLevFilesUpToSixtyFour) {
    ScratchDir dir;
    ASSERT_EQ(system(("mkdir '" + dir.file("bscript") + "'").c_str()), 0);
    // Six more than the 64 entries allowed, so the limit is reached whatever order the directory
    // is read in.
    for (int i = 0; i < 70; ++i) dir.write("bscript/s" + std::to_string(i) + ".lev", "x");
    dir.write("bscript/UPPER.LEV", "x");
    dir.write("bscript/old.lev.bak", "x");
    dir.write("bscript/nodot", "x");
    // The file name alone has 254 characters; with the 8 of "bscript/" it makes 262, over the
    // limit of 255 checked below.
    dir.write("bscript/" + std::string(250, 'L') + ".lev", "x");  // too long for an entry

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    loadScripts();
    // The working directory belongs to the whole process, so it is restored before any check on
    // the list can end the test.
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_EQ(NumBackLevels, 64);
    std::set<std::string> names;
    for (int i = 0; i < NumBackLevels; ++i) {
        std::string n = snames[i];
        EXPECT_EQ(n.compare(0, 8, "bscript/"), 0);
        EXPECT_LT(n.size(), 256u);
        names.insert(n);
        EXPECT_EQ(n.find(".bak"), std::string::npos);
        EXPECT_NE(n, "bscript/nodot");
    }
    // A set drops duplicates, so 64 names here means that no script was listed twice.
    EXPECT_EQ(names.size(), 64u);
}

TEST(LevelScriptList, MissingDirectoryListsNothing) {
    ScratchDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    loadScripts();
    ASSERT_EQ(chdir(cwd), 0);
    // The count must be reset even when an earlier test in the same process left it at 64.
    EXPECT_EQ(NumBackLevels, 0);
}

}  // namespace
