// velkaris-sim: runs the real game headless, frame by frame, with SDL's dummy
// video and audio drivers, a virtual clock that advances exactly one frame
// period per frame, and controls read from a script.  Tests and benchmarks
// drive the game through it.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "game/game.h"
#include "core/platform.h"
#include "core/state.h"
#include "playfield/terrain.h"
#include "ship/rules.h"
#include "sim_log.h"
#include "sim_memory.h"
#include "sim_options.h"
#include "sim_state.h"
#include "sim_trace.h"
#include "sim_render.h"
#include "sim_verify.h"
#include "sim_tables.h"

namespace {

// Output and script paths are taken relative to where the runner was
// started, not to the game's directory.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

int usage(const std::string& error) {
    std::fprintf(stderr, "velkaris-sim: %s\n%s", error.c_str(), kSimUsage);
    return 2;
}

// SDL's own key names, looked up once the video system has named the keys.
std::map<std::string, int> key_names() {
    std::map<std::string, int> names;
    for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
        const char* name = SDL_GetKeyName((SDLKey)k);
        if (name && *name && std::string(name) != "unknown key") names.emplace(name, k);
    }
    return names;
}

// A control held by the script: a key symbol, or a joystick button as -1 - n.
bool resolve(const std::map<std::string, int>& keys, const std::string& name, int* control) {
    if (name.size() > 3 && name.compare(0, 3, "joy") == 0) {
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 3, &end, 10);
        if (*end == 0 && n >= 0 && n <= 17) {
            *control = -1 - (int)n;
            return true;
        }
        return false;
    }
    auto it = keys.find(name);
    if (it == keys.end()) return false;
    *control = it->second;
    return true;
}

void hold(const std::vector<int>& controls) {
    Host_ClearScriptedInput();
    for (int c : controls) {
        if (c < 0)
            Host_SetScriptedButton(-1 - c, true);
        else
            Host_SetScriptedKey(c, true);
    }
}

// The two level maps, current then next, as little-endian 16-bit pixels.
bool save_maps(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "velkaris-sim: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(pCurrentLevel, sizeof(uint16_t), kMapPixels, out) == (size_t)kMapPixels;
    ok = std::fwrite(pNextLevel, sizeof(uint16_t), kMapPixels, out) == (size_t)kMapPixels && ok;
    return std::fclose(out) == 0 && ok;
}

const SimOptions* options = nullptr;
long current_frame = 0;
bool maps_ok = true;

void after_logic() {
    for (const SimShot& m : options->maps)
        if (m.frame == current_frame) maps_ok = save_maps(m.path) && maps_ok;
}

bool save_screen(const std::string& path) {
    if (SDL_SaveBMP(screenBufferH, path.c_str()) != 0) {
        std::fprintf(stderr, "velkaris-sim: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

FILE* open_trace(const std::string& path) {
    if (path.empty()) return nullptr;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) std::fprintf(stderr, "velkaris-sim: cannot write %s\n", path.c_str());
    return f;
}

void print_field(const char* name, const std::string& value) { std::printf("%s %s\n", name, value.c_str()); }

// velkaris-sim verify: exit 0 when the replay ends with the score and height
// it recorded, 1 when it does not, 2 when it cannot be played.  It writes
// nothing in the game's directory: no settings, no replay, no high score.
int verify(const SimOptions& opt) {
    const std::string path = absolute(opt.replay);
    ReplayInfo info;
    std::string error;
    if (!ReadReplayInfo(path, &info, &error)) {
        std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
        return 2;
    }
    if (path.size() >= sizeof replay_filename) {
        std::fprintf(stderr, "velkaris-sim: replay path too long: %s\n", path.c_str());
        return 2;
    }
    const std::string trace_path = absolute(opt.trace);
    if (chdir(opt.dir.c_str()) != 0) return usage("cannot enter directory " + opt.dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    // The game's own messages (start-up, level scripts) would mix with the
    // result lines: they go to standard error instead.
    std::fflush(stdout);
    const int result_out = dup(1);
    dup2(2, 1);

    // Start-up makes HiScore/ when it is missing; it goes again at the end.
    struct stat st;
    const bool had_hiscore = stat("HiScore", &st) == 0;
    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    int status = game_startup();
    if (status != 0) return status;

    FILE* trace_file = nullptr;
    if (!trace_path.empty() && !(trace_file = open_trace(trace_path))) {
        SDL_Quit();
        return 2;
    }
    FrameTracer tracer(trace_file);
    PlayResult result;
    const bool played = PlayReplay(path, opt.full, &tracer, &result);
    if (trace_file) std::fclose(trace_file);
    // No shutdown: it would save the settings, which a playback has changed.
    SDL_Quit();
    if (!had_hiscore) rmdir("HiScore");
    std::fflush(stdout);
    dup2(result_out, 1);
    close(result_out);
    if (!played) {
        std::fprintf(stderr, "velkaris-sim: the playback of %s was refused\n", path.c_str());
        return 2;
    }

    const ReplayHeader& h = info.header;
    const char* const modes[] = {"", "classic", "arcade", "adrenaline"};
    print_field("mode", modes[h.gameMode]);
    print_field("skill", h.skillLevel == 0 ? "easy" : "hard");
    print_field("name", std::string(h.name, strnlen(h.name, sizeof h.name)));
    print_field("seed", std::to_string(h.seed));
    print_field("recordedScore", std::to_string(h.score));
    print_field("recordedHeight", std::to_string(h.height));
    print_field("replayedScore", std::to_string(result.score));
    print_field("replayedHeight", std::to_string(result.height));
    print_field("frames", std::to_string(result.frames));
    print_field("recordedFrames", std::to_string(info.recordedFrames));
    return result.score == h.score && result.height == h.height ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "tables") {
        if (argc != 2) return usage("'tables' takes no options");
        return WriteTableChecksums(stdout) ? 0 : 1;
    }

    SimOptions opt;
    std::string error;
    if (!ParseSimArgs(argc, argv, &opt, &error)) return usage(error);
    if (opt.command == "verify") return verify(opt);
    if (opt.command == "render") return RenderReplay(opt);

    opt.keys = absolute(opt.keys);
    opt.trace = absolute(opt.trace);
    opt.state = absolute(opt.state);
    opt.memory = absolute(opt.memory);
    opt.log = absolute(opt.log);
    for (SimShot& shot : opt.shots) shot.path = absolute(shot.path);
    for (SimShot& m : opt.maps) m.path = absolute(m.path);

    std::vector<KeyStep> script;
    if (!opt.keys.empty()) {
        std::ifstream in(opt.keys);
        if (!in) return usage("cannot read key script " + opt.keys);
        std::stringstream text;
        text << in.rdbuf();
        if (!ParseKeyScript(text.str(), &script, &error)) return usage(opt.keys + ": " + error);
    }
    if (chdir(opt.dir.c_str()) != 0) return usage("cannot enter directory " + opt.dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    int status = game_startup();
    if (status != 0) return status;

    // Resolve every name before the first frame, so a typo fails the run.
    std::map<std::string, int> names = key_names();
    std::vector<std::vector<int>> held(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        for (const std::string& name : script[i].names) {
            int control = 0;
            if (!resolve(names, name, &control)) {
                game_shutdown();
                return usage("unknown control name '" + name + "' in " + opt.keys);
            }
            held[i].push_back(control);
        }
    }

    // The game starts in frame 1's logic step, as from the start-game menu.
    if (opt.start == "classic")
        game_pending_start = HostStartClassicGame;
    else if (opt.start == "arcade")
        game_pending_start = HostStartArcadeGame;
    else if (opt.start == "adrenaline")
        game_pending_start = HostStartAdrenalineGame;

    options = &opt;
    game_after_logic = after_logic;
    after_logic();  // maps asked for at frame 0: as start-up left them

    size_t next_step = 0;
    long frame = 0;
    bool ok = true;
    FILE* trace_file = open_trace(opt.trace);
    if (!opt.trace.empty() && !trace_file) ok = false;
    FrameTracer tracer(trace_file);
    FILE* log_file = open_trace(opt.log);
    if (!opt.log.empty() && !log_file) ok = false;
    StateLog log(log_file);
    bool in_game = false;
    PlaybackMemoryWatch memory;
    while (opt.frames < 0 || frame < opt.frames) {
        while (next_step < script.size() && script[next_step].frame <= frame + 1) hold(held[next_step++]);
        current_frame = frame + 1;
        Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
        tracer.Before();
        if (!game_loop_step()) break;
        tracer.After();
        ++frame;
        memory.AfterFrame(GlobalState.playMode);
        log.AfterFrame(frame, tracer.Played());
        for (const SimShot& shot : opt.shots)
            if (shot.frame == frame) ok = save_screen(shot.path) && ok;
        if (quit) break;
        // A game is over once it has left play for the game-over screen, the
        // high score screen or a menu.
        const bool playing = GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST;
        if (opt.untilGameOver && in_game && !playing && GameState != STATE_STARTING) break;
        in_game = in_game || playing;
    }

    if (!opt.state.empty()) {
        FILE* out = std::fopen(opt.state.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "velkaris-sim: cannot write %s\n", opt.state.c_str());
            ok = false;
        } else {
            WriteSimState(out, frame);
            std::fclose(out);
        }
    }
    if (!opt.memory.empty()) {
        FILE* out = std::fopen(opt.memory.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "velkaris-sim: cannot write %s\n", opt.memory.c_str());
            ok = false;
        } else {
            memory.Write(out);
            std::fclose(out);
        }
    }
    if (trace_file) std::fclose(trace_file);
    log.Final(frame, tracer.Played());
    if (log_file) std::fclose(log_file);
    game_shutdown();
    return ok && maps_ok ? 0 : 1;
}
