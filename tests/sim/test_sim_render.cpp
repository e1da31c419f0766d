// Replays to pictures with velkaris-sim render, and replays of games played
// with another control map.
#include <gtest/gtest.h>

#include <dirent.h>
#include <gif_lib.h>
#include <png.h>
#include <string>

#include "support.h"

using namespace testing_support;

namespace {

// An Arcade game flown to its end: thrust with a few turns and a special
// shot, the same actions written for the default map and for a remapped one.
const char* const kDefaultKeys = "2 x\n20 x left\n26 x right z\n40 x c\n41 x\n";
// Must match kDefaultKeys line for line in frames and actions, with x as w, left as a, right as d,
// z as q and c as joy8; otherwise the two recordings could not be equal.
const char* const kRemappedKeys = "2 w\n20 w a\n26 w d q\n40 w joy8\n41 w\n";
const char* const kRemap = "thrust w\nleft a\nright d\nfine q\nspecial joy8\n";

// Plays until the game is over or 4000 frames have run, then returns the bytes of replay0. A
// failed run is reported with its log but does not stop the caller.
std::string play_game(const RunTree& run, const char* keys) {
    run.write("keys.txt", keys);
    std::string log;
    EXPECT_EQ(RunSim(run.path(), "--start arcade --frames 4000 --until-game-over --keys " + run.file("keys.txt"), &log),
              0)
        << log;
    return run.read("replay0");
}

TEST(SimRender, ARemappedGameRecordsTheSameReplay) {
    RunTree plain, remapped;
    std::string expected = play_game(plain, kDefaultKeys);
    // More than 52 bytes means that input follows the replay header, so the comparison below
    // covers more than two headers.
    ASSERT_GT(expected.size(), 52u);
    remapped.write("controls.cfg", kRemap);
    EXPECT_EQ(play_game(remapped, kRemappedKeys), expected);
    // The old keys do nothing under the new map: a different game.
    remapped.write("replay0", "");
    // Had replay0 not been emptied, a run that recorded nothing would leave the previous game's
    // bytes to be compared here.
    EXPECT_NE(play_game(remapped, kDefaultKeys), expected);
}

// Records a fresh game before each test, so a test may overwrite replay0 freely. Rendered files
// and the log go to out_, apart from the game's folder.
class ReplayRender : public ::testing::Test {
protected:
    RunTree run_;
    ScratchDir out_;
    void SetUp() override { play_game(run_, kDefaultKeys); }
    // The args string is left unquoted so that the shell splits it into several options. Returns
    // the exit status, or -1 if the process did not exit normally; log receives standard output
    // and standard error together.
    int render(const std::string& args, std::string* log = nullptr) {
        std::string file = out_.file("render.log");
        std::string cmd = std::string(VELKARIS_SIM_PATH) + " render '" + run_.file("replay0") + "' --dir '" +
                          run_.path() + "' " + args + " >'" + file + "' 2>&1";
        int status = std::system(cmd.c_str());
        if (log) *log = out_.read("render.log");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ReplayRender, GifAndPngFramesDecodeToTheFramesAskedFor) {
    // Taken after SetUp has played its game, so a difference at the end can only come from
    // rendering.
    std::string before = run_.read("Velkaris.cfg"), log;
    // Frames 5, 8, ..., 62: twenty of them, at twice the size, 7.5 cs each.
    ASSERT_EQ(render("--gif " + out_.file("clip.gif") + " --scale 2 --from 5 --to 62 --every 3", &log), 0) << log;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(out_.file("clip.gif").c_str(), &code);
    ASSERT_NE(gif, nullptr) << GifErrorString(code);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->ImageCount, 20);
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 480);
    int total_cs = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        total_cs += gcb.DelayTime;
    }
    // GIF delays are whole hundredths of a second, so 7.5 cannot be stored and only the sum is
    // checked: 20 times 7.5 is 150, while a constant 7 would give 140 and a constant 8 would give
    // 160.
    EXPECT_EQ(total_cs, 150);
    DGifCloseFile(gif, &code);

    // The whole replay at 40 frames a second: one picture per frame run.
    ASSERT_EQ(render("--gif " + out_.file("all.gif"), &log), 0) << log;
    gif = DGifOpenFileName(out_.file("all.gif").c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_NE(log.find(std::to_string(gif->ImageCount) + " of " + std::to_string(gif->ImageCount) + " frames"),
              std::string::npos)
        << log;
    EXPECT_GT(gif->ImageCount, 600);
    DGifCloseFile(gif, &code);

    ASSERT_EQ(render("--png " + out_.file("png/frames") + " --from 100 --to 103", &log), 0) << log;
    for (int f = 100; f <= 103; ++f) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        // The fixed zeros give a six-digit number, frame_000100.png for frame 100, and suit
        // three-digit frames only.
        std::string name = out_.file("png/frames/frame_000" + std::to_string(f) + ".png");
        // This reads just the PNG header, enough for the size; as the pixels are never fetched,
        // the image has to be freed by hand.
        ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str())) << name << ": " << image.message;
        EXPECT_EQ(image.width, 320u);
        EXPECT_EQ(image.height, 240u);
        png_image_free(&image);
    }
    int files = 0;
    // A folder that cannot be opened counts as 0 files and fails the check below. Names starting
    // with a dot are skipped, which leaves out "." and "..".
    DIR* d = opendir(out_.file("png/frames").c_str());
    while (dirent* e = d ? readdir(d) : nullptr) files += e->d_name[0] != '.';
    if (d) closedir(d);
    EXPECT_EQ(files, 4);
    // Rendering leaves the game's folder as it was.
    EXPECT_EQ(run_.read("Velkaris.cfg"), before);
}

TEST_F(ReplayRender, BadRequestsAreRefused) {
    // Status 2 stands for a request refused as such, 1 for a valid one that cannot be carried out:
    // the game ran at most 4000 frames, so none is left from 100000 on.
    const struct { std::string args; int status; } cases[] = {
        {"", 2},
        {"--gif a.gif --png b", 2},
        {"--gif a.gif --scale 0", 2},
        {"--gif a.gif --every 0", 2},
        {"--gif a.gif --from 9 --to 3", 2},
        {"--gif a.gif --shot 3:x.bmp", 2},
        {"--gif " + out_.file("late.gif") + " --from 100000", 1},
        {"--gif /no/such/folder/a.gif", 1},
    };
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(render(c.args, &log), c.status) << c.args << "\n" << log;
    }
    std::string log;
    // Comes after the table, whose rows need a good replay. Five bytes are less than a header, and
    // that counts as a bad request too.
    run_.write("replay0", "short");
    EXPECT_EQ(render("--gif " + out_.file("a.gif"), &log), 2) << log;
}

}  // namespace
