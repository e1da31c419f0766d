#include "sim_render.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "clip_writer.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/screen.h"
#include "game/game.h"
#include "sim_files.h"
#include "sim_verify.h"

namespace {

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "velkaris-sim: %s\n", message.c_str());
    return status;
}

// The GIF is written under a temporary name beside the file asked for and
// renamed over it only once it holds a frame, so a failed or empty render
// leaves an existing clip as it was.  A target that is not a regular file (a
// device, a pipe) is written in place.
std::string gif_work_path(const std::string& gif_path) {
    struct stat st;
    if (stat(gif_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return gif_path;
    return gif_path + ".tmp";
}

}  // namespace

int RenderReplay(const SimOptions& opt) {
    const std::string replay = AbsolutePath(opt.replay);
    const std::string gif_path = AbsolutePath(opt.gif);
    const std::string png_dir = AbsolutePath(opt.pngDir);
    ReplayInfo info;
    std::string error;
    if (!ReadReplayInfo(replay, &info, &error)) return fail(2, error);
    if (!gif_path.empty() && !OutputFolderExists(gif_path)) return 1;
    if (chdir(opt.dir.c_str()) != 0) return fail(2, "cannot enter directory " + opt.dir);
    const std::string gif_work = gif_path.empty() ? "" : gif_work_path(gif_path);
    GifClip clip;
    if (!gif_path.empty() && !clip.open(gif_work, (int)opt.scale, &error)) {
        std::remove(gif_work.c_str());
        return fail(1, error);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    // A replay is rendered beside a game that may be running in --dir:
    // start-up only reads the folder.
    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    int status = game_startup(FolderRole::Reader);
    if (status != 0) {
        if (gif_work != gif_path) std::remove(gif_work.c_str());
        return status;
    }

    bool ok = true;
    long frame = 0, kept = 0;
    auto picture = [&]() {
        ++frame;
        if (!ok || frame < opt.from || (opt.to >= 0 && frame > opt.to) || (frame - opt.from) % opt.every != 0) return;
        const uint16_t* pixels = (const uint16_t*)screenBufferH->pixels;
        if (!gif_path.empty()) {
            ok = clip.add(pixels, screenBufferH->pitch, 2.5 * (double)opt.every, &error);
        } else {
            // The folder is made for the first frame, never for none.
            if (kept == 0 && !MakeDirs(png_dir)) {
                ok = false;
                error = "cannot create " + png_dir + ": " + std::strerror(errno);
                return;
            }
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06ld.png", frame);
            ok = WritePngFrame(png_dir + name, pixels, screenBufferH->pitch, (int)opt.scale, &error);
        }
        if (ok) ++kept;
    };
    PlayResult result;
    const bool played = PlayReplay(replay, true, nullptr, &result, picture);
    if (!gif_path.empty()) {
        std::string close_error;
        const bool closed = clip.close(&close_error);
        if (ok && played && kept > 0 && !closed) {
            ok = false;
            error = close_error;
        }
        if (ok && played && kept > 0 && gif_work != gif_path && std::rename(gif_work.c_str(), gif_path.c_str()) != 0) {
            ok = false;
            error = "cannot write " + gif_path + ": " + std::strerror(errno);
        }
        if (gif_work != gif_path && !(ok && played && kept > 0)) std::remove(gif_work.c_str());
    }
    // No shutdown: it would save the settings, which a playback has changed.
    SDL_Quit();

    if (!ok) return fail(1, error);
    if (!played) return fail(2, "the playback of " + replay + " was refused");
    if (kept == 0)
        return fail(1, "no frame to keep: the replay has " + std::to_string(frame) + " frames");
    std::printf("velkaris-sim: %ld of %ld frames written to %s\n", kept, frame,
                (gif_path.empty() ? png_dir : gif_path).c_str());
    return 0;
}
