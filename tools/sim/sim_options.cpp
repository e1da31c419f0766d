/*
 * Turns the command line into a SimOptions and a key script into a sorted list of KeySteps, with
 * the first problem found described in *error. ParseSimArgs picks the command: daily is read on
 * the spot, submit and token have parsers of their own, and run, verify and render share one loop,
 * from which render hands each option to parse_render_flag. Checks that involve several options
 * come after that loop, when all values are known. On failure the output may be partly filled, so
 * it counts only when true is returned.
 */
#include "sim_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <sstream>

#include "core/daily.h"

const char* const kSimUsage =
    "usage: velkaris-sim run --dir DIR [--frames N] [--clock T0] [--keys FILE]\n"
    "                        [--shot F:FILE]... [--maps F:FILE]... [--state FILE]\n"
    "                        [--start classic|arcade|adrenaline|daily] [--date YYYY-MM-DD]\n"
    "                        [--trace FILE]\n"
    "                        [--until-game-over] [--memory FILE] [--log FILE]\n"
    "                        [--desktop] [--unfocus F[:G]]\n"
    "       velkaris-sim verify FILE... --dir DIR [--max-frames N] [--trace FILE]\n"
    "                           [--full] [--timing]\n"
    "       velkaris-sim render FILE --dir DIR (--gif OUT.gif | --png OUTDIR) [--scale N]\n"
    "                           [--from F] [--to F] [--every K]\n"
    "       velkaris-sim submit [FILE...] --server http://HOST[:PORT][/PREFIX] [--dir DIR]\n"
    "                           [--wait SECONDS] [--timeout SECONDS]\n"
    "       velkaris-sim token [--import TOKEN] [--dir DIR]\n"
    "       velkaris-sim daily [--date YYYY-MM-DD]\n"
    "       velkaris-sim tables\n"
    "       velkaris-sim --help\n"
    "A run ends after --frames N frames, with the first game (--until-game-over)\n"
    "or when the game quits from its menu; without --frames it may run until it\n"
    "is stopped.  A run stopped by a signal says so and exits with 128 + its number.\n"
    "--desktop runs the game as a desktop or the browser page does: their control\n"
    "map and their conventions (results that hold, the name typed on a keyboard).\n"
    "--unfocus F[:G] takes the window's input focus away before frame F and gives\n"
    "it back before frame G, as a window system's active events do.\n"
    "verify starts the game once and plays each replay in turn, each as in a fresh\n"
    "process; with several files each result is headed \"file PATH\" and ends with\n"
    "\"verdict ok\" or the reason it failed, and the exit status is 0 only when all\n"
    "are ok.  A replay gets --max-frames frames of play (default 1000000); a longer\n"
    "one is \"too long\".\n"
    "submit sends the replays waiting in DIR/outbox/, then each FILE, to the score\n"
    "server and asks for each verdict until all are in or --wait seconds (default\n"
    "60) have passed.  DIR is the player's folder (default: the current one); its\n"
    "public-token, made on first use and readable by the player alone, is sent\n"
    "with every replay and holds the names they claim.  Only plain http:// is\n"
    "spoken: a server behind HTTPS needs a front such as a TLS proxy.  Connecting,\n"
    "and each answer after it, may take --timeout seconds (default 10).  One line\n"
    "per file: \"FILE: id N verified\", \"FILE: id N refused: REASON\", \"FILE: id N\n"
    "queued (still waiting)\", \"FILE: rejected: ERROR\" (the server turned it away\n"
    "for good: a 4xx answer other than 429) or \"FILE: not sent: WHY (kept in the\n"
    "outbox)\"; a kept replay is sent first next time, and leaves the outbox once\n"
    "the server has answered for it.\n"
    "Exit status: 0 all verified; 2 some replay kept in the outbox (server not\n"
    "reached, no answer in time, a 5xx, or a 429: try again later, once its\n"
    "Retry-After is over, before which no submit sends); else 1 some replay\n"
    "refused, rejected or unreadable, or the command line refused; else 3\n"
    "some verdict still to come (submitting the file again asks for it).\n"
    "token prints the player's token (DIR/public-token, made if there is none),\n"
    "which holds the names their games claimed; --import TOKEN takes one (64 or\n"
    "32 hex digits, as this tool or the tables page shows it) to play under the\n"
    "same names on another machine, keeping the one it replaces in\n"
    "DIR/public-token.previous.\n"
    "daily prints the game of a UTC day (today's, or --date's) as one JSON line:\n"
    "{\"date\":\"YYYY-MM-DD\",\"day\":N,\"seed\":S,\"mode\":M,\"skill\":K}, day the days\n"
    "since 1970-01-01, mode 1 Classic, 2 Arcade, 3 Adrenaline; run --start daily\n"
    "plays that game, recorded as any game with the day's seed, mode and skill.\n"
    "Days before 2026-01-01 have no daily game.\n";

// The whole text must be a number of at least `min`: "12" passes, while "12x" stops at the x and
// is refused. strtol reports overflow only through errno and does not clear it, hence the reset.
// *out changes only on success.
static bool parse_long(const std::string& s, long min, long* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < min) return false;
    *out = v;
    return true;
}

// The clock is a full 32-bit tick count, beyond the range of a 32-bit long.
static bool parse_clock(const std::string& s, uint32_t* out) {
    // strtoull would take "-1" and wrap it to a huge value without an error, so a leading minus is
    // refused first. The largest clock taken is 4294967295.
    if (s.empty() || s[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull) return false;
    *out = (uint32_t)v;
    return true;
}

// The first colon splits, so the path may hold others: "120:out:1.png" gives frame 120 and
// "out:1.png". An empty path is refused. The path is stored before the number is tested, so *out
// counts only on true.
static bool parse_frame_file(const std::string& s, long min_frame, SimShot* out) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon + 1 >= s.size()) return false;
    out->path = s.substr(colon + 1);
    return parse_long(s.substr(0, colon), min_frame, &out->frame);
}

// One option of render at argv[*i], with its value; *i moves past both.
static bool parse_render_flag(int argc, char** argv, int* i, SimOptions* out, std::string* error) {
    const std::string flag = argv[*i];
    const char* const known[] = {"--dir", "--gif", "--png", "--scale", "--from", "--to", "--every"};
    // Tested before a value is asked for, so an unknown option at the end of the line is named as
    // unknown and not as lacking a value.
    if (std::find(std::begin(known), std::end(known), flag) == std::end(known)) {
        *error = "render takes only --dir, --gif, --png, --scale, --from, --to and --every, not " + flag;
        return false;
    }
    if (*i + 1 >= argc) {
        *error = "missing value after " + flag;
        return false;
    }
    // *i is left on the value; the ++i of ParseSimArgs's loop then steps to the next option.
    const std::string value = argv[++*i];
    struct Number {
        const char* flag;
        long* value;
        long min, max;
    };
    // Each row ties an option to its field and its inclusive range: a scale of 8 passes, 9 does
    // not. A new numeric option needs a row here and its name in `known`; without the row its
    // value would land in pngDir.
    const Number numbers[] = {
        {"--scale", &out->scale, 1, 8}, {"--from", &out->from, 1, 1L << 30},
        {"--to", &out->to, 1, 1L << 30}, {"--every", &out->every, 1, 1000},
    };
    for (const Number& n : numbers) {
        if (flag != n.flag) continue;
        // parse_long checks the lower bound and stores the value; the upper bound is tested on the
        // stored field, so a value too large is still in *out when false is returned.
        if (!parse_long(value, n.min, n.value) || *n.value > n.max) {
            *error = "bad " + flag + " value: " + value;
            return false;
        }
        return true;
    }
    // The numeric options have returned by now, and the last branch is --png, the only name left
    // in `known`.
    if (flag == "--dir")
        out->dir = value;
    else if (flag == "--gif")
        out->gif = value;
    else
        out->pngDir = value;
    return true;
}

// submit's files and options, in any order; the player's folder is the
// current one unless --dir names another.
static bool parse_submit(int argc, char** argv, SimOptions* out, std::string* error) {
    // Set before the loop so that --dir can replace it; the test for an empty folder further down
    // therefore catches only an empty value given on the command line.
    out->dir = ".";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only two dashes mark an option, so a name such as "-x" is taken as a replay file.
        if (arg.compare(0, 2, "--") != 0) {
            out->replays.push_back(arg);
            continue;
        }
        if (arg != "--server" && arg != "--dir" && arg != "--wait" && arg != "--timeout") {
            *error = "submit takes only --server, --dir, --wait and --timeout, not " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            *error = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        // The last branch serves both --wait, from 0 to 86400 seconds, and --timeout, from 1 to
        // 600. A wait of 0 is allowed, a timeout of 0 is not.
        if (arg == "--server") {
            out->server = value;
        } else if (arg == "--dir") {
            out->dir = value;
        } else if (!parse_long(value, arg == "--wait" ? 0 : 1, arg == "--wait" ? &out->wait : &out->timeout) ||
                   (arg == "--wait" ? out->wait > 86400 : out->timeout > 600)) {
            *error = "bad " + arg + " value: " + value;
            return false;
        }
    }
    // Only the presence of an address is checked here, not its form. An empty file list is no
    // error, since replays may be waiting in the outbox.
    if (out->server.empty()) {
        *error = "submit needs --server URL";
        return false;
    }
    if (out->dir.empty()) {
        *error = "--dir needs a folder";
        return false;
    }
    return true;
}

// --date's value: a day that has a daily game.
static bool parse_day(const std::string& value, int64_t* day, std::string* error) {
    // The form is checked before the day itself, because DailyAvailable needs the number ParseDate
    // gives; each failure has its own message.
    if (!ParseDate(value, day)) {
        *error = "bad --date value (want YYYY-MM-DD): " + value;
        return false;
    }
    if (!DailyAvailable(*day)) {
        *error = "no daily game on " + value + " (the first is " + FormatDate(kFirstDailyDay) + ")";
        return false;
    }
    return true;
}

// token's options: the player's folder (the current one by default) and a
// token to take.
static bool parse_token(int argc, char** argv, SimOptions* out, std::string* error) {
    out->dir = ".";
    // Remembers that --import was given. An empty token and an option left out both leave
    // importToken empty, and only the first is an error.
    bool importing = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--dir" && arg != "--import") {
            *error = "token takes only --dir and --import, not " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            *error = "missing value after " + arg;
            return false;
        }
        (arg == "--dir" ? out->dir : out->importToken) = argv[++i];
        importing = importing || arg == "--import";
    }
    if (out->dir.empty()) {
        *error = "--dir needs a folder";
        return false;
    }
    if (importing && out->importToken.empty()) {
        *error = "--import needs a token";
        return false;
    }
    return true;
}

// Pass a fresh SimOptions: fields whose options are not given stay as they came, and the checks at
// the end read a negative day, frames or to as "not given".
bool ParseSimArgs(int argc, char** argv, SimOptions* out, std::string* error) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command != "run" && command != "verify" && command != "render" && command != "submit" && command != "token" &&
        command != "daily") {
        *error = "expected the command 'run', 'verify', 'render', 'submit', 'token' or 'daily'";
        return false;
    }
    out->command = command;
    if (command == "daily") {
        // Each round takes an option and its value, hence the step of two. When --date is
        // repeated, the last one counts.
        for (int i = 2; i < argc; i += 2) {
            if (std::string(argv[i]) != "--date") {
                *error = std::string("daily takes only --date, not ") + argv[i];
                return false;
            }
            if (i + 1 >= argc) {
                *error = "missing value after --date";
                return false;
            }
            if (!parse_day(argv[i + 1], &out->day, error)) return false;
        }
        return true;
    }
    if (command == "submit") return parse_submit(argc, argv, out, error);
    if (command == "token") return parse_token(argc, argv, out, error);
    out->command = command;
    int i = 2;
    if (command == "verify" || command == "render") {
        if (argc < 3 || std::string(argv[2]).compare(0, 2, "--") == 0) {
            *error = command + " needs the replay file";
            return false;
        }
        // The first file goes into both fields; further files of verify are added to `replays`
        // alone.
        out->replay = argv[2];
        out->replays.push_back(argv[2]);
        i = 3;
    }
    for (; i < argc; ++i) {
        std::string flag = argv[i];
        // verify's further replay files come before its options.
        if (command == "verify" && flag.compare(0, 2, "--") != 0 && i == (int)out->replays.size() + 2) {
            // A file is taken only while everything before it was a file: with one stored, i must
            // be 3, with two, 4. Once an option has passed, i runs ahead of the count, and a later
            // file name is refused by the next check.
            out->replays.push_back(flag);
            continue;
        }
        // verify's options are settled here, because the table further down also lists options of
        // run and would let them through.
        if (command == "verify" && flag != "--dir" && flag != "--trace" && flag != "--full" &&
            flag != "--timing" && flag != "--max-frames") {
            *error = "verify takes only --dir, --max-frames, --trace, --full and --timing, not " + flag;
            return false;
        }
        if (command == "render") {
            if (!parse_render_flag(argc, argv, &i, out, error)) return false;
            continue;
        }
        // Options without a value are dealt with before the table, whose entries all use up the
        // next argument.
        if (command == "verify" && flag == "--full") {
            out->full = true;
            continue;
        }
        if (command == "verify" && flag == "--timing") {
            out->timing = true;
            continue;
        }
        if (command == "run" && flag == "--until-game-over") {
            out->untilGameOver = true;
            continue;
        }
        if (command == "run" && flag == "--desktop") {
            out->desktop = true;
            continue;
        }
        // --max-frames is listed for verify alone, --unfocus and --date for run alone; the
        // conditions below keep each to its command.
        const char* const with_value[] = {"--dir",   "--frames", "--clock",  "--keys",  "--shot",      "--maps",
                                          "--state", "--trace",  "--memory", "--start", "--max-frames", "--log",
                                          "--unfocus", "--date"};
        if (std::find(std::begin(with_value), std::end(with_value), flag) == std::end(with_value) ||
            (flag == "--max-frames" && command != "verify") || (flag == "--unfocus" && command != "run") ||
            (flag == "--date" && command != "run")) {
            *error = "unknown option " + flag;
            return false;
        }
        if (i + 1 >= argc) {
            *error = "missing value after " + flag;
            return false;
        }
        std::string value = argv[++i];
        if (flag == "--dir") {
            out->dir = value;
        } else if (flag == "--frames") {
            // 0 is allowed here, while --max-frames needs at least 1.
            if (!parse_long(value, 0, &out->frames)) {
                *error = "bad --frames value: " + value;
                return false;
            }
        } else if (flag == "--max-frames") {
            if (!parse_long(value, 1, &out->maxFrames)) {
                *error = "bad --max-frames value: " + value;
                return false;
            }
        } else if (flag == "--clock") {
            if (!parse_clock(value, &out->clock)) {
                *error = "bad --clock value: " + value;
                return false;
            }
        } else if (flag == "--keys") {
            out->keys = value;
        } else if (flag == "--shot" || flag == "--maps") {
            SimShot shot;
            // Pictures start at frame 1 and maps at frame 0, so "0:FILE" is good for --maps and
            // refused for --shot. Both options may be repeated, each adding an entry to its list.
            if (!parse_frame_file(value, flag == "--shot" ? 1 : 0, &shot)) {
                *error = "bad " + flag + " value (want F:FILE): " + value;
                return false;
            }
            (flag == "--shot" ? out->shots : out->maps).push_back(shot);
        } else if (flag == "--state") {
            out->state = value;
        } else if (flag == "--trace") {
            out->trace = value;
        } else if (flag == "--memory") {
            out->memory = value;
        } else if (flag == "--log") {
            out->log = value;
        } else if (flag == "--unfocus") {
            // Without a colon npos makes substr take the whole value, and unfocusTo stays as it
            // came. "100:200" gives 100 and 200; "100:100" is refused, since the focus must come
            // back in a later frame than it went.
            const size_t colon = value.find(':');
            if (!parse_long(value.substr(0, colon), 1, &out->unfocusFrom) ||
                (colon != std::string::npos &&
                 (!parse_long(value.substr(colon + 1), 1, &out->unfocusTo) || out->unfocusTo <= out->unfocusFrom))) {
                *error = "bad --unfocus value (want F or F:G, G after F): " + value;
                return false;
            }
        } else if (flag == "--date") {
            if (!parse_day(value, &out->day, error)) return false;
        } else {
            // Only --start is left by now. An option added to the table without a branch of its
            // own would end up here and have its value judged as a way to start.
            if (value != "classic" && value != "arcade" && value != "adrenaline" && value != "daily") {
                *error = "bad --start value: " + value;
                return false;
            }
            out->start = value;
        }
    }
    // From here on options are checked against each other, which has to wait for the end of the
    // loop because they may come in any order.
    if (out->dir.empty()) {
        *error = "--dir is required";
        return false;
    }
    // A day of 0 or more means that --date was given; it is refused with any other start, or with
    // none.
    if (out->day >= 0 && out->start != "daily") {
        *error = "--date needs --start daily";
        return false;
    }
    // The two are equal when both are empty or both are set, so exactly one output passes.
    if (command == "render" && out->gif.empty() == out->pngDir.empty()) {
        *error = "render needs one of --gif and --png";
        return false;
    }
    // A negative `to` means no --to was given. The same frame for both passes and asks for a
    // single one.
    if (command == "render" && out->to >= 0 && out->to < out->from) {
        *error = "--to is before --from";
        return false;
    }
    // A picture asked for after the last frame run could never be written.
    for (const char* flag : {"--shot", "--maps"}) {
        // Building a string makes this compare the text; two bare literals would be compared by
        // address.
        for (const SimShot& shot : flag == std::string("--shot") ? out->shots : out->maps) {
            // A negative `frames` means no --frames, so any frame may be asked for. With --frames
            // 100, a picture of frame 100 passes and one of 101 is refused.
            if (out->frames >= 0 && shot.frame > out->frames) {
                *error = std::string(flag) + " " + std::to_string(shot.frame) + ":" + shot.path + " is past --frames " +
                         std::to_string(out->frames);
                return false;
            }
        }
    }
    return true;
}

// A script line is a frame number and then key names, split at blanks: "30 Page_Up" becomes a step
// for frame 30 with the name "Page Up". Names are not checked here.
bool ParseKeyScript(const std::string& text, std::vector<KeyStep>* out, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Steps from an earlier script are dropped; after a failure the list holds the steps read
    // before the bad line.
    out->clear();
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the number in a message is the line's place
        // in the script.
        ++number;
        size_t hash = line.find('#');
        // Cutting from the hash leaves a comment line without words, and it is then skipped like a
        // blank one.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        KeyStep step;
        // Frames count from 1, so a line that starts with 0 or with a key name stops the parse.
        if (!parse_long(first, 1, &step.frame)) {
            *error = "line " + std::to_string(number) + ": bad frame number '" + first + "'";
            return false;
        }
        std::string name;
        while (words >> name) {
            // Blanks separate names, so an underscore stands for a space inside one.
            std::replace(name.begin(), name.end(), '_', ' ');
            step.names.push_back(name);
        }
        // A frame number without names is kept as a step with an empty list, not dropped.
        out->push_back(step);
    }
    // Lines may come in any order of frames. The sort is stable, so steps for the same frame stay
    // in the order of the script.
    std::stable_sort(out->begin(), out->end(),
                     [](const KeyStep& a, const KeyStep& b) { return a.frame < b.frame; });
    return true;
}
