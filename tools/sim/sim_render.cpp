#include "sim_render.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "clip_writer.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/screen.h"
#include "game/game.h"
#include "sim_verify.h"

namespace {

// Paths are taken relative to where the runner was started.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "velkaris-sim: %s\n", message.c_str());
    return status;
}

}  // namespace

int RenderReplay(const SimOptions& opt) {
    const std::string replay = absolute(opt.replay);
    const std::string gif_path = absolute(opt.gif);
    const std::string png_dir = absolute(opt.pngDir);
    ReplayInfo info;
    std::string error;
    if (!ReadReplayInfo(replay, &info, &error)) return fail(2, error);
    if (!png_dir.empty() && !MakeDirs(png_dir)) return fail(1, "cannot create " + png_dir);
    if (chdir(opt.dir.c_str()) != 0) return fail(2, "cannot enter directory " + opt.dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    // Start-up makes HiScore/ when it is missing; it goes again at the end.
    struct stat st;
    const bool had_hiscore = stat("HiScore", &st) == 0;
    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    int status = game_startup();
    if (status != 0) return status;

    GifClip clip;
    bool ok = gif_path.empty() || clip.open(gif_path, (int)opt.scale, &error);
    long frame = 0, kept = 0;
    auto picture = [&]() {
        ++frame;
        if (!ok || frame < opt.from || (opt.to >= 0 && frame > opt.to) || (frame - opt.from) % opt.every != 0) return;
        const uint16_t* pixels = (const uint16_t*)screenBufferH->pixels;
        if (!gif_path.empty()) {
            ok = clip.add(pixels, screenBufferH->pitch, 2.5 * (double)opt.every, &error);
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06ld.png", frame);
            ok = WritePngFrame(png_dir + name, pixels, screenBufferH->pitch, (int)opt.scale, &error);
        }
        if (ok) ++kept;
    };
    PlayResult result;
    const bool played = ok && PlayReplay(replay, true, nullptr, &result, picture);
    if (ok && !gif_path.empty()) ok = clip.close(&error);
    // No shutdown: it would save the settings, which a playback has changed.
    SDL_Quit();
    if (!had_hiscore) rmdir("HiScore");

    if (!ok) return fail(1, error);
    if (!played) return fail(2, "the playback of " + replay + " was refused");
    if (kept == 0)
        return fail(1, "no frame to keep: the replay has " + std::to_string(frame) + " frames");
    std::printf("velkaris-sim: %ld of %ld frames written to %s\n", kept, frame,
                (gif_path.empty() ? png_dir : gif_path).c_str());
    return 0;
}
