// velkaris-sim: runs the real game headless, frame by frame, with SDL's dummy
// video and audio drivers, a virtual clock that advances exactly one frame
// period per frame, and controls read from a script.  Tests and benchmarks
// drive the game through it.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "game/game.h"
#include "core/daily.h"
#include "core/folder_lock.h"
#include "core/platform.h"
#include "core/state.h"
#include "playfield/terrain.h"
#include "records/replay.h"
#include "ship/control_map.h"
#include "ship/rules.h"
#include "sim_files.h"
#include "sim_log.h"
#include "sim_memory.h"
#include "sim_options.h"
#include "sim_state.h"
#include "sim_submit.h"
#include "sim_trace.h"
#include "sim_render.h"
#include "sim_verify.h"
#include "sim_tables.h"

namespace {

int usage(const std::string& error) {
    std::fprintf(stderr, "velkaris-sim: %s\n%s", error.c_str(), kSimUsage);
    return 2;
}

// A refusal in one line, without the usage.
int refuse(int status, const std::string& error) {
    std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
    return status;
}

// The largest key script read.  A line per frame for days of play fits;
// a device that never ends (/dev/zero) is refused at this size instead of
// being read until memory runs out.
const size_t kKeyScriptMaxBytes = 16u << 20;

// A control held by the script: a key symbol, or a joystick button as -1 - n.
bool resolve(const std::string& name, int* control) {
    if (name.size() > 3 && name.compare(0, 3, "joy") == 0) {
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 3, &end, 10);
        if (*end == 0 && n >= 0 && n <= 17) {
            *control = -1 - (int)n;
            return true;
        }
        return false;
    }
    return KeyByName(name, control);
}

// Every name of the script resolved, before start-up: a typo refuses the run
// before anything in the game's directory changes.  SDL names the keys once
// its video system has started (the dummy driver is enough).
bool resolve_script(const std::vector<KeyStep>& script, const std::string& source,
                    std::vector<std::vector<int>>* held, std::string* error) {
    held->assign(script.size(), {});
    bool video = false;
    for (const KeyStep& step : script) video = video || !step.names.empty();
    if (video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot start SDL's video system to name the keys: ") + SDL_GetError();
        return false;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < script.size(); ++i) {
        for (const std::string& name : script[i].names) {
            int control = 0;
            if (!resolve(name, &control)) {
                *error = "unknown control name '" + name + "' in " + source;
                ok = false;
                break;
            }
            (*held)[i].push_back(control);
        }
    }
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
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
    std::vector<uint16_t> maps(pCurrentLevel, pCurrentLevel + kMapPixels);
    maps.insert(maps.end(), pNextLevel, pNextLevel + kMapPixels);
    return WriteOutputFile(path, maps.data(), maps.size() * sizeof maps[0]);
}

const SimOptions* options = nullptr;
long current_frame = 0;
bool maps_ok = true;
std::vector<bool> maps_written;

void after_logic() {
    for (size_t i = 0; i < options->maps.size(); ++i) {
        if (options->maps[i].frame != current_frame) continue;
        maps_ok = save_maps(options->maps[i].path) && maps_ok;
        maps_written[i] = true;
    }
}

// The screen as a BMP file.  SDL writes it to memory, where nothing can
// fail unseen, and the file is written from there with every write checked.
bool save_screen(const std::string& path) {
    const SDL_Surface* s = screenBufferH;
    std::vector<uint8_t> bmp(1078 + (size_t)(s->w + 3) * s->h * 4);
    SDL_RWops* mem = SDL_RWFromMem(bmp.data(), (int)bmp.size());
    if (!mem || SDL_SaveBMP_RW(screenBufferH, mem, 0) != 0) {
        if (mem) SDL_RWclose(mem);
        ReportUnwritable(path, SDL_GetError());
        return false;
    }
    const int size = SDL_RWtell(mem);
    SDL_RWclose(mem);
    return WriteOutputFile(path, bmp.data(), (size_t)size);
}

// Each F:FILE the run ended before: named, so a missing picture never
// passes unseen.
bool report_unreached(const std::vector<SimShot>& asked, const std::vector<bool>& written, long frames) {
    bool all = true;
    for (size_t i = 0; i < asked.size(); ++i) {
        if (written[i]) continue;
        std::fprintf(stderr, "velkaris-sim: %s not written: the run ended after %ld frames, before frame %ld\n",
                     asked[i].path.c_str(), frames, asked[i].frame);
        all = false;
    }
    return all;
}

void print_field(const char* name, const std::string& value) { std::printf("%s %s\n", name, value.c_str()); }

// The result lines of one replay played.
void print_result(const ReplayInfo& info, const PlayResult& result) {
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
}

void print_timing(const JudgeDetails& d) {
    const double s = d.seconds;
    std::fprintf(stderr, "playback: %ld frames in %.4f s, %.0f frames/s\n", d.result.frames, s,
                 s > 0 ? d.result.frames / s : 0.0);
}

// What verify found for one replay: kept until the game's own messages no
// longer go to standard output.
struct Judged {
    std::string path;
    Verdict verdict;
    JudgeDetails details;
};

// velkaris-sim verify with one replay: exit 0 when the replay ends with the
// score and height it recorded, 1 when it does not, when it is too long or
// when its results or trace cannot be written, 2 when it cannot be played.
// With several, each is judged in turn after one start-up: exit 0 when
// every verdict is ok, else 1 (also when anything cannot be written).
// Either way it writes nothing in the game's directory: no settings, no
// replay, no high score.
int verify(const SimOptions& opt) {
    std::vector<std::string> paths;
    for (const std::string& replay : opt.replays) paths.push_back(AbsolutePath(replay));
    const bool several = paths.size() > 1;
    const long max_frames = opt.maxFrames > 0 ? opt.maxFrames : kDefaultMaxFrames;
    // One replay that cannot be played is refused before start-up.
    if (!several) {
        ReplayInfo info;
        std::string error;
        if (!ReadReplayInfo(paths[0], &info, &error)) {
            std::fprintf(stderr, "velkaris-sim: %s\n", error.c_str());
            return 2;
        }
        if (paths[0].size() >= sizeof replay_filename) {
            std::fprintf(stderr, "velkaris-sim: replay path too long: %s\n", paths[0].c_str());
            return 2;
        }
    }
    const std::string trace_path = AbsolutePath(opt.trace);
    if (chdir(opt.dir.c_str()) != 0) return usage("cannot enter directory " + opt.dir);
    FILE* trace_file = nullptr;
    if (!trace_path.empty() && !(trace_file = OpenOutput(trace_path))) return 1;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    // The game's own messages (start-up, level scripts) would mix with the
    // result lines: they go to standard error instead.
    std::fflush(stdout);
    const int result_out = dup(1);
    dup2(2, 1);

    // A replay is checked beside a game that may be running in --dir:
    // start-up only reads the folder.
    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    int status = game_startup(FolderRole::Reader);
    if (status != 0) return status;

    // The playback alone is timed, without the program's start: the same
    // figure natively and in WebAssembly, where the start costs much more.
    // With a trace, each replay's frames follow the last one's, numbered
    // from 1 again.
    std::vector<Judged> judged(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        FrameTracer tracer(trace_file);
        Judged& j = judged[i];
        j.path = paths[i];
        j.details.full = opt.full;
        j.details.tracer = &tracer;
        j.verdict = JudgeReplay(j.path, max_frames, &j.details);
        j.details.tracer = nullptr;
        if (opt.timing && j.details.played) print_timing(j.details);
    }
    const bool traced = !trace_file || CloseOutput(trace_file, trace_path);
    // No shutdown: it would save the settings, which a playback has changed.
    SDL_Quit();
    std::fflush(stdout);
    dup2(result_out, 1);
    close(result_out);
    clearerr(stdout);  // what the game said went to standard error

    if (!several) {
        const Judged& j = judged[0];
        const JudgeDetails& d = j.details;
        if (!d.played) {
            // Only the budget or a file changed since it was read stops it now.
            std::fprintf(stderr, "velkaris-sim: %s\n", d.error.c_str());
            return j.verdict.reason == "too long" ? 1 : 2;
        }
        print_result(d.info, d.result);
        // The exit status keeps to score and height (and the budget); any
        // other fault is told on standard error.
        if (!j.verdict.ok) std::fprintf(stderr, "velkaris-sim: %s: %s\n", j.path.c_str(), j.verdict.reason.c_str());
        if (!CloseOutput(stdout, "standard output") || !traced) return 1;
        const ReplayHeader& h = d.info.header;
        if (j.verdict.reason == "too long") return 1;
        return d.result.score == h.score && d.result.height == h.height ? 0 : 1;
    }

    bool all = true;
    for (size_t i = 0; i < judged.size(); ++i) {
        const Judged& j = judged[i];
        if (i > 0) std::printf("\n");
        print_field("file", j.path);
        if (j.details.played) print_result(j.details.info, j.details.result);
        if (!j.details.error.empty()) std::fprintf(stderr, "velkaris-sim: %s\n", j.details.error.c_str());
        print_field("verdict", j.verdict.ok ? "ok" : j.verdict.reason);
        all = all && j.verdict.ok;
    }
    if (!CloseOutput(stdout, "standard output") || !traced) return 1;
    return all ? 0 : 1;
}

// velkaris-sim run.  Every argument and input is checked before start-up, so
// a refused run changes nothing in the game's directory.
int run(SimOptions& opt) {
    opt.keys = AbsolutePath(opt.keys);
    opt.trace = AbsolutePath(opt.trace);
    opt.state = AbsolutePath(opt.state);
    opt.memory = AbsolutePath(opt.memory);
    opt.log = AbsolutePath(opt.log);
    for (SimShot& shot : opt.shots) shot.path = AbsolutePath(shot.path);
    for (SimShot& m : opt.maps) m.path = AbsolutePath(m.path);

    std::string error;
    std::vector<KeyStep> script;
    if (!opt.keys.empty()) {
        std::string text, reason;
        if (!ReadWholeFile(opt.keys, kKeyScriptMaxBytes, &text, &reason))
            return refuse(2, "cannot read key script " + opt.keys + ": " + reason);
        if (!ParseKeyScript(text, &script, &error)) return refuse(2, opt.keys + ": " + error);
    }
    // The outputs written at the end, as those opened now (trace, log):
    // one that cannot be written refuses the run before it changes anything.
    std::vector<std::string> outputs = {opt.state, opt.memory, opt.log};
    for (const SimShot& shot : opt.shots) outputs.push_back(shot.path);
    for (const SimShot& m : opt.maps) outputs.push_back(m.path);
    for (const std::string& path : outputs)
        if (!path.empty() && !OutputPathUsable(path)) return 1;
    if (chdir(opt.dir.c_str()) != 0) return usage("cannot enter directory " + opt.dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::vector<int>> held;
    if (!resolve_script(script, opt.keys, &held, &error)) return usage(error);
    // A run plays the game in --dir as the game does: never beside another
    // copy of it.  A run refused after taking the lock takes its lock file
    // away again, unless it found one there.
    struct stat lock_st;
    const bool had_lock_file = lstat(kFolderLockFile, &lock_st) == 0;
    switch (LockWorkingFolder(&error)) {
        case FOLDER_LOCKED:
            break;
        case FOLDER_BUSY:
            return refuse(1, "another copy of the game is running in " + opt.dir);
        case FOLDER_ERROR:
            return refuse(1, "the run does not start without the lock of " + opt.dir + ": " + error);
    }
    FILE* trace_file = nullptr;
    FILE* log_file = nullptr;
    if ((!opt.trace.empty() && !(trace_file = OpenOutput(opt.trace))) ||
        (!opt.log.empty() && !(log_file = OpenOutput(opt.log)))) {
        if (trace_file) std::fclose(trace_file);
        if (!had_lock_file) std::remove(kFolderLockFile);
        return 1;
    }

    Host_UseVirtualClock(opt.clock);
    Host_UseScriptedInput();
    game_catch_stop_signals();
    int status = game_startup(FolderRole::Owner);
    if (status != 0) return status;
    if (opt.desktop) {
        LoadControlMap(kControlsFile, true);
        hostDesktopConventions = true;
    }

    // The game starts in frame 1's logic step, as from the start-game menu.
    if (opt.start == "classic")
        game_pending_start = HostStartClassicGame;
    else if (opt.start == "arcade")
        game_pending_start = HostStartArcadeGame;
    else if (opt.start == "adrenaline")
        game_pending_start = HostStartAdrenalineGame;
    else if (opt.start == "daily") {
        // The day's game: its seed for the recording, its mode and skill.
        const DailyGame daily = DailyGameOf(opt.day);
        HostSetNextRecordingSeed(daily.seed);
        GlobalState.skillLevel = daily.skill;
        GlobalState.gameMode = daily.mode;
        game_pending_start = HostStartGame;
    }

    options = &opt;
    maps_written.assign(opt.maps.size(), false);
    game_after_logic = after_logic;
    after_logic();  // maps asked for at frame 0: as start-up left them

    size_t next_step = 0;
    long frame = 0;
    bool ok = true;
    std::vector<bool> shots_written(opt.shots.size(), false);
    FrameTracer tracer(trace_file);
    StateLog log(log_file);
    bool in_game = false;
    PlaybackMemoryWatch memory;
    while (opt.frames < 0 || frame < opt.frames) {
        while (next_step < script.size() && script[next_step].frame <= frame + 1) hold(held[next_step++]);
        current_frame = frame + 1;
        if (current_frame == opt.unfocusFrom || current_frame == opt.unfocusTo) {
            SDL_Event focus = {};
            focus.type = SDL_ACTIVEEVENT;
            focus.active.gain = current_frame == opt.unfocusTo ? 1 : 0;
            focus.active.state = SDL_APPINPUTFOCUS;
            SDL_PushEvent(&focus);
        }
        Host_AdvanceVirtualClock((uint32_t)cycleDurationTime);
        tracer.Before();
        if (!game_loop_step()) break;
        tracer.After();
        ++frame;
        memory.AfterFrame(GlobalState.playMode);
        log.AfterFrame(frame, tracer.Played());
        for (size_t i = 0; i < opt.shots.size(); ++i) {
            if (opt.shots[i].frame != frame) continue;
            ok = save_screen(opt.shots[i].path) && ok;
            shots_written[i] = true;
        }
        if (quit) break;
        // A game is over once it has left play for the game-over screen, the
        // high score screen or a menu.
        const bool playing = GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST;
        if (opt.untilGameOver && in_game && !playing && GameState != STATE_STARTING) break;
        in_game = in_game || playing;
    }
    // A run stopped by a signal ends as the game does (shutdown: settings
    // saved, an unfinished recording dropped), but writes no results that
    // would pass for those of a finished run.
    if (const int sig = game_stop_signal()) {
        if (trace_file) std::fclose(trace_file);
        if (log_file) std::fclose(log_file);
        game_shutdown();
        std::fprintf(stderr, "velkaris-sim: stopped by signal %d (%s) after %ld frames\n", sig, strsignal(sig), frame);
        return 128 + sig;
    }
    ok = report_unreached(opt.shots, shots_written, frame) && ok;
    ok = report_unreached(opt.maps, maps_written, frame) && ok;

    if (!opt.state.empty()) {
        FILE* out = OpenOutput(opt.state);
        if (out) WriteSimState(out, frame);
        ok = out && CloseOutput(out, opt.state) && ok;
    }
    if (!opt.memory.empty()) {
        FILE* out = OpenOutput(opt.memory);
        if (out) memory.Write(out);
        ok = out && CloseOutput(out, opt.memory) && ok;
    }
    if (trace_file) ok = CloseOutput(trace_file, opt.trace) && ok;
    log.Final(frame, tracer.Played());
    if (log_file) ok = CloseOutput(log_file, opt.log) && ok;
    game_shutdown();
    return ok && maps_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --help anywhere: the usage on standard output, and nothing else.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || (i == 1 && std::strcmp(argv[i], "-h") == 0)) {
            std::fputs(kSimUsage, stdout);
            return CloseOutput(stdout, "standard output") ? 0 : 1;
        }
    }

    if (argc >= 2 && std::string(argv[1]) == "tables") {
        if (argc != 2) return usage("'tables' takes no options");
        return WriteTableChecksums(stdout) ? 0 : 1;
    }

    SimOptions opt;
    std::string error;
    if (!ParseSimArgs(argc, argv, &opt, &error)) {
        // submit keeps 2 for a server that could not be reached, so that a
        // caller retrying later never retries a command line that is wrong.
        const int status = usage(error);
        return argc >= 2 && std::string(argv[1]) == "submit" ? SUBMIT_REFUSED : status;
    }
    if (opt.command == "submit") return RunSubmit(opt);
    if (opt.command == "token") return RunToken(opt);
    // Today's daily, unless --date named a day: by the UTC clock, which
    // reads a date before the first daily only when it was never set.
    if ((opt.command == "daily" || opt.start == "daily") && opt.day < 0) {
        opt.day = TodayUtc();
        if (!DailyAvailable(opt.day))
            return refuse(1, "no daily game: the clock reads " + FormatDate(opt.day < 0 ? 0 : opt.day) +
                                 ", before the first daily (" + FormatDate(kFirstDailyDay) + "); is it set?");
    }
    if (opt.command == "daily") {
        const DailyGame daily = DailyGameOf(opt.day);
        std::printf("{\"date\":\"%s\",\"day\":%lld,\"seed\":%lu,\"mode\":%d,\"skill\":%d}\n",
                    FormatDate(daily.day).c_str(), (long long)daily.day, (unsigned long)daily.seed, daily.mode,
                    daily.skill);
        return CloseOutput(stdout, "standard output") ? 0 : 1;
    }
    if (opt.command == "verify") return verify(opt);
    if (opt.command == "render") return RenderReplay(opt);
    return run(opt);
}
