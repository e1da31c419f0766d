// Where an installed game finds its data and keeps the player's files.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "core/paths.h"
#include "support.h"

namespace {

using testing_support::ScratchDir;

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Paths, PlayerFolderFollowsXdgDataHomeThenHome) {
    const struct { const char* xdg; const char* home; const char* dir; } cases[] = {
        {"/x/data", "/home/p", "/x/data/velkaris"},
        {nullptr, "/home/p", "/home/p/.local/share/velkaris"},
        {"", "/home/p", "/home/p/.local/share/velkaris"},
        {"relative/data", "/home/p", "/home/p/.local/share/velkaris"},  // not absolute: ignored
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerDir(c.xdg, c.home), c.dir) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

// Without HOME and XDG_DATA_HOME the account's home folder from the
// password database is used; a folder that cannot be used says why.
TEST(Paths, PlayerFolderFallsBackToTheAccountsHomeAndSaysWhyThereIsNone) {
    const struct { const char* xdg; const char* home; const char* account; const char* dir; const char* why; } cases[] = {
        {nullptr, nullptr, "/home/p", "/home/p/.local/share/velkaris", ""},
        {"", "", "/home/p", "/home/p/.local/share/velkaris", ""},
        {nullptr, "/home/q", "/home/p", "/home/q/.local/share/velkaris", ""},
        {nullptr, "home/q", "/home/p", "", "HOME (home/q) is a relative path, and XDG_DATA_HOME is not set"},
        {"data", "home/q", nullptr, "", "HOME (home/q) is a relative path, and so is XDG_DATA_HOME (data)"},
        {nullptr, nullptr, nullptr, "", "neither XDG_DATA_HOME nor HOME is set"},
        {nullptr, nullptr, "", "", "neither XDG_DATA_HOME nor HOME is set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)") + " " +
                     (c.account ? c.account : "(none)"));
        std::string why;
        EXPECT_EQ(PlayerDir(c.xdg, c.home, c.account, &why), c.dir);
        if (c.dir[0])
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
}

TEST(Paths, MakeDirsCreatesEveryMissingFolder) {
    ScratchDir scratch;
    std::string deep = scratch.file("a/b/velkaris");
    EXPECT_TRUE(MakeDirs(deep));
    EXPECT_TRUE(is_dir(deep));
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeDirs(deep));  // already there
    scratch.write("file", "x");
    EXPECT_FALSE(MakeDirs(scratch.file("file/velkaris")));
    EXPECT_FALSE(MakeDirs(""));
}

TEST(Paths, InstalledDataSitsBesideTheProgramsFolder) {
    ScratchDir prefix;
    ASSERT_TRUE(MakeDirs(prefix.file("bin")));
    EXPECT_EQ(InstalledDataDir(prefix.file("bin/velkaris")), "");  // no data installed
    ASSERT_TRUE(MakeDirs(prefix.file("share/velkaris/Images")));
    EXPECT_EQ(InstalledDataDir(prefix.file("bin/velkaris")), prefix.file("share/velkaris"));
    // A build tree's program is not in a bin folder.
    EXPECT_EQ(InstalledDataDir(prefix.file("share/velkaris/velkaris")), "");
    EXPECT_EQ(InstalledDataDir("velkaris"), "");
}

TEST(Paths, PackagedDataSitsUnderShareGames) {
    // The Debian packages' layout: /usr/games/velkaris, /usr/share/games/velkaris.
    ScratchDir prefix;
    ASSERT_TRUE(MakeDirs(prefix.file("games")));
    EXPECT_EQ(InstalledDataDir(prefix.file("games/velkaris")), "");  // no data installed
    // The other layout's data folder is not this program's.
    ASSERT_TRUE(MakeDirs(prefix.file("share/velkaris/Images")));
    EXPECT_EQ(InstalledDataDir(prefix.file("games/velkaris")), "");
    ASSERT_TRUE(MakeDirs(prefix.file("share/games/velkaris/Images")));
    EXPECT_EQ(InstalledDataDir(prefix.file("games/velkaris")), prefix.file("share/games/velkaris"));
    EXPECT_EQ(InstalledDataDir(prefix.file("bin/velkaris")), prefix.file("share/velkaris"));
    // A folder merely ending in "games" is not the games folder.
    ASSERT_TRUE(MakeDirs(prefix.file("minigames")));
    EXPECT_EQ(InstalledDataDir(prefix.file("minigames/velkaris")), "");
}

TEST(Paths, DataPathLeavesNamesAloneWithoutADataFolder) {
    const char* name = "Images/Title.bmp";
    SetDataDir("");
    EXPECT_EQ(DataPath(name), name);
    SetDataDir("/opt/v/share/velkaris");
    EXPECT_STREQ(DataPath(name), "/opt/v/share/velkaris/Images/Title.bmp");
    EXPECT_STREQ(DataPath("/abs/music/a.mod"), "/abs/music/a.mod");
    // Results stay valid across the next few calls: a folder and a file.
    const char* a = DataPath("bscript");
    const char* b = DataPath("bscript/a.lev");
    EXPECT_STREQ(a, "/opt/v/share/velkaris/bscript");
    EXPECT_STREQ(b, "/opt/v/share/velkaris/bscript/a.lev");
    SetDataDir("");
}

}  // namespace
