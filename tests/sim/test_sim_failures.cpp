// velkaris-sim never reports a failure as success.  Each command line below
// ends with its exit status, says what went wrong on standard error, and
// leaves in the game's directory only what a run that went ahead leaves:
// nothing at all for a refused command.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

// The names in a folder, sorted, separated by spaces.
std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// `before` with the names of `added` (both sorted lists) merged in.
std::string WithAdded(const std::string& before, const std::string& added) {
    std::vector<std::string> names;
    for (const std::string* list : {&before, &added}) {
        size_t at = 0;
        while (at < list->size()) {
            size_t end = list->find(' ', at);
            if (end == std::string::npos) end = list->size();
            names.push_back(list->substr(at, end - at));
            at = end + 1;
        }
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

void Replace(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

TEST(SimFailures, NoFailureEndsAsSuccessAndARefusedCommandChangesNothing) {
    // $I: the inputs.  An Arcade game flown into the walls until it is over
    // (about 900 frames), its replay, and a key script with a typo.
    RunTree inputs;
    inputs.write("walls.txt", "2 x\n20 x c\n21 x\n40 x c\n41 x\n308 right\n316 x\n541 right\n549 x\n");
    inputs.write("typo.txt", "1 x\n5 no_such_key\n");
    std::string log;
    ASSERT_EQ(RunSim(inputs.path(), "--start arcade --frames 3000 --until-game-over --keys " + inputs.file("walls.txt"),
                     &log),
              0)
        << log;
    ASSERT_GT(inputs.read("replay0").size(), 52u);

    // $D: the game's directory; $O: a folder for the outputs, holding a clip
    // that no failed render may touch.
    RunTree game;
    ScratchDir out, logs;
    const std::string kept_clip = "GIF89a: an earlier clip";
    out.write("old.gif", kept_clip);

    const struct {
        const char* command;
        int status;
        const char* says;
        const char* left_in_dir;  // new names in $D
        const char* left_in_out;  // new names in $O
    } rows[] = {
        // A run that does all it was asked.
        {"run --dir $D --frames 5 --shot 5:$O/a.bmp --maps 0:$O/maps --state $O/state", 0, "",
         "HiScore Velkaris.cfg velkaris.lock", "a.bmp maps state"},
        // Pictures or maps of a frame past --frames: refused up front.
        {"run --dir $D --frames 5 --shot 6:$O/a.bmp", 2, "--shot 6:", "", ""},
        {"run --dir $D --frames 5 --maps 9:$O/maps", 2, "--maps 9:", "", ""},
        // ... and of a frame after the run ended with the game.
        {"run --dir $D --start arcade --keys $I/walls.txt --until-game-over --shot 5000:$O/late.bmp "
         "--maps 6000:$O/late.maps --state $O/state",
         1, "late.bmp not written: the run ended after", "HiScore Velkaris.cfg replay0 velkaris.lock", "state"},
        // Writes that fail: the full device takes nothing.
        {"run --dir $D --frames 3 --state /dev/full", 1, "cannot write /dev/full: No space left on device",
         "HiScore Velkaris.cfg velkaris.lock", ""},
        {"run --dir $D --frames 3 --memory /dev/full", 1, "cannot write /dev/full: No space left on device",
         "HiScore Velkaris.cfg velkaris.lock", ""},
        {"run --dir $D --frames 3 --maps 2:/dev/full", 1, "cannot write /dev/full: No space left on device",
         "HiScore Velkaris.cfg velkaris.lock", ""},
        {"run --dir $D --frames 3 --shot 2:/dev/full", 1, "cannot write /dev/full: No space left on device",
         "HiScore Velkaris.cfg velkaris.lock", ""},
        {"run --dir $D --start arcade --keys $I/walls.txt --until-game-over --trace /dev/full", 1,
         "cannot write /dev/full: No space left on device", "HiScore Velkaris.cfg replay0 velkaris.lock", ""},
        {"verify $I/replay0 --dir $D >/dev/full", 1, "cannot write standard output: No space left on device", "",
         ""},
        {"verify $I/replay0 --dir $D --trace /dev/full", 1, "cannot write /dev/full: No space left on device", "",
         ""},
        // Nothing in the range asked for: the old clip stays, no folder.
        {"render $I/replay0 --dir $D --gif $O/old.gif --from 100000", 1, "no frame to keep", "", ""},
        {"render $I/replay0 --dir $D --png $O/frames --from 100000", 1, "no frame to keep", "", ""},
        // Refused: nothing changes in the game's directory.
        {"run --dir $D --frames 5 --keys $I/typo.txt", 2, "unknown control name 'no such key'", "", ""},
        {"run --dir $D --frames 5 --keys $O", 2, "cannot read key script", "", ""},
        {"run --dir $D --frames 5 --state $O/no/such/state", 1, "cannot write", "", ""},
        {"run --dir $D --frames 5 --trace $O/no/such/trace", 1, "cannot write", "", ""},
        {"verify $I/replay0 --dir $D --trace $O/no/such/trace", 1, "cannot write", "", ""},
        {"render $I/replay0 --dir $D --until-game-over", 2, "render takes only", "", ""},
        // A key script that never ends, or an output that is a folder:
        // refused before start-up, as an unreadable script is.
        {"run --dir $D --frames 5 --keys /dev/zero", 2, "larger than", "", ""},
        {"run --dir $D --frames 5 --state $O", 1, "cannot write $O: Is a directory", "", ""},
        {"run --dir $D --frames 5 --memory $O", 1, "cannot write $O: Is a directory", "", ""},
        {"run --dir $D --frames 5 --shot 5:$O", 1, "cannot write $O: Is a directory", "", ""},
        {"run --dir $D --frames 5 --maps 0:$O", 1, "cannot write $O: Is a directory", "", ""},
        // The usage, asked for: on standard output, and it says that a run
        // without --frames need not end.
        {"--help 2>/dev/null", 0, "usage: velkaris-sim run", "", ""},
        {"run --dir $D --help 2>/dev/null", 0, "without --frames it may run until", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const std::string dir_before = Listing(game.path()), out_before = Listing(out.path());
        std::string command = row.command;
        Replace(&command, "$D", "'" + game.path() + "'");
        Replace(&command, "$O", "'" + out.path() + "'");
        Replace(&command, "$I", "'" + inputs.path() + "'");
        const std::string shell = std::string("{ '") + VELKARIS_SIM_PATH + "' " + command + "; } >'" +
                                  logs.file("log") + "' 2>&1";
        const int status = std::system(shell.c_str());
        const std::string said = logs.read("log");
        std::string says = row.says;
        Replace(&says, "$O", out.path());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, row.status) << said;
        EXPECT_NE(said.find(says), std::string::npos) << said;
        EXPECT_EQ(Listing(game.path()), WithAdded(dir_before, row.left_in_dir));
        EXPECT_EQ(Listing(out.path()), WithAdded(out_before, row.left_in_out));
        EXPECT_EQ(out.read("old.gif"), kept_clip);

        // The next row starts from the same folders.
        const std::string clean = "cd '" + game.path() + "' && rm -rf HiScore Velkaris.cfg replay? velkaris.lock && cd '" +
                                  out.path() + "' && find . -mindepth 1 -maxdepth 1 ! -name old.gif -exec rm -rf {} +";
        ASSERT_EQ(std::system(clean.c_str()), 0);
    }
}

}  // namespace
