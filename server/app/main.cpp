// velkaris-server: the public tables' server.
//
//   velkaris-server serve --db URL [options]   the HTTP API (and a verifier)
//   velkaris-server work  --db URL [options]   a verifier on its own
//   velkaris-server admin --db URL COMMAND     the operator's commands
//   velkaris-server COMMAND --help             the command's options and defaults
//
// URL is sqlite:FILE or postgresql://...  SIGTERM or SIGINT stops serve and
// work gracefully: no new connection or job is taken, the requests and the
// replay under way are finished, the jobs still held are handed back.
#include <arpa/inet.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "client_limits.h"
#include "http_server.h"
#include "job_signal.h"
#include "log.h"
#include "site.h"
#include "storage/store.h"
#include "worker.h"

namespace {

#ifndef VELKARIS_DEFAULT_RUN_DIR
#define VELKARIS_DEFAULT_RUN_DIR "data"
#endif

const char kServeUsage[] =
    "usage: velkaris-server serve --db URL [options]\n"
    "  answers the API and serves the site; with --workers 1 verifies the uploads too\n"
    "  --db URL                      sqlite:FILE or postgresql://... (required)\n"
    "  --listen HOST:PORT            an IPv4 address, [IPv6 address] or localhost, and a port\n"
    "                                (default 127.0.0.1:8041; port 0: any free one)\n"
    "  --site DIR                    a folder of files served beside the API (default: none)\n"
    "  --data RUN_TREE               the game's run tree the verifier plays in\n"
    "                                (default " VELKARIS_DEFAULT_RUN_DIR ")\n"
    "  --workers 0|1                 verify in this process (default 1)\n"
    "  --lease SECONDS               how long the verifier holds a replay it claimed (default 120)\n"
    "  --threads N                   HTTP threads (default 2)\n"
    "  --max-connections N           connections open at once (default 512)\n"
    "  --max-connections-per-address N\n"
    "                                of those, from one address or IPv6 /64 (default 32)\n"
    "  --uploads-per-minute N[,M]    uploads a minute per player token (N) and per client\n"
    "                                address (M; default 3N): default 10,30; 0 turns a limit off\n"
    "  --trust-proxy ADDR[,ADDR...]  proxies whose X-Forwarded-For names the client\n"
    "                                (its rightmost address; default: none, the header is ignored)\n";
const char kWorkUsage[] =
    "usage: velkaris-server work --db URL [options]\n"
    "  verifies queued uploads, one at a time (start one process per core to spare)\n"
    "  --db URL                      sqlite:FILE or postgresql://... (required)\n"
    "  --data RUN_TREE               the game's run tree (default " VELKARIS_DEFAULT_RUN_DIR ")\n"
    "  --batch N                     replays claimed at once (default 1)\n"
    "  --lease SECONDS               how long a claimed batch is held (default 120)\n"
    "  --poll-ms N                   how often an empty queue is asked again (default 250)\n"
    "  --max-frames N                frames of play allowed a replay (default: the game's, 1000000)\n";
const char kAdminUsage[] =
    "usage: velkaris-server admin --db URL COMMAND\n"
    "  the operator's commands, on an existing database only; each is recorded\n"
    "  in the database with its time and reason (admin log lists them)\n"
    "  --db URL                      sqlite:FILE or postgresql://... (required)\n"
    "  hide ID --reason TEXT         take a game out of the tables (kept stored)\n"
    "  unhide ID --reason TEXT       put it back\n"
    "  ban NAME|--replay ID --reason TEXT\n"
    "                                the token holding the name, or that uploaded the replay:\n"
    "                                its games hidden, its uploads refused\n"
    "  unban NAME|--replay ID --reason TEXT\n"
    "  takedown ID --reason TEXT     delete a game's file, keep its record\n"
    "  release NAME --reason TEXT    free a name for the next verified game under it\n"
    "  list                          the hidden games\n"
    "  log                           every admin action\n";

const char* UsageOf(const std::string& command) {
    if (command == "serve") return kServeUsage;
    if (command == "work") return kWorkUsage;
    if (command == "admin") return kAdminUsage;
    return nullptr;
}

// A refused command line: one line on standard error, status 2.
int Usage(const std::string& error) {
    std::fprintf(stderr, "velkaris-server: %s (velkaris-server COMMAND --help lists the options)\n", error.c_str());
    return 2;
}

struct Args {
    std::map<std::string, std::string> options;  // "--db" -> value
    std::vector<std::string> words;              // the rest, in order
};

bool Parse(int argc, char** argv, Args* args, std::string* error) {
    static const char* const kWithValue[] = {"--db", "--listen", "--site", "--data", "--workers", "--threads",
                                             "--max-connections", "--max-connections-per-address",
                                             "--uploads-per-minute", "--trust-proxy", "--batch", "--lease",
                                             "--poll-ms", "--max-frames", "--reason", "--replay"};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            args->words.push_back(a);
            continue;
        }
        bool known = false;
        for (const char* k : kWithValue) known = known || a == k;
        if (!known) {
            *error = "unknown option " + a;
            return false;
        }
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return false;
        }
        args->options[a] = argv[++i];
    }
    return true;
}

// The options a command takes (any of Parse's for the others).
bool OnlyOptions(const Args& args, const std::string& command, const std::vector<std::string>& allowed,
                 std::string* error) {
    for (const auto& [name, value] : args.options)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            *error = command + " takes no " + name;
            return false;
        }
    if (!args.words.empty()) {
        *error = command + " takes no argument " + args.words[0];
        return false;
    }
    return true;
}

bool Number(const Args& args, const char* name, long low, long high, long* out, std::string* error) {
    auto it = args.options.find(name);
    if (it == args.options.end()) return true;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end || v < low || v > high) {
        *error = std::string(name) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    *out = v;
    return true;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// sqlite:FILE with FILE made absolute: the verifier enters the run tree,
// and every thread opens the file again.
std::string DbUrl(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) return "sqlite:" + Absolute(url.substr(7));
    return url;
}

// The database URL as it may be logged: a password in it (user:PASSWORD@
// or password=...) replaced by "***".
std::string LoggedUrl(std::string url) {
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        const size_t at = url.find('@', scheme + 3);
        const size_t colon = url.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            url.replace(colon + 1, at - colon - 1, "***");
    }
    for (size_t p = url.find("password="); p != std::string::npos; p = url.find("password=", p + 1)) {
        const size_t end = url.find_first_of("& ", p);
        url.replace(p + 9, (end == std::string::npos ? url.size() : end) - p - 9, "***");
    }
    return url;
}

// --listen: "A.B.C.D:PORT", "[IPV6]:PORT" or "localhost:PORT", the port
// decimal from 0 (any free one) to 65535.  Anything else (a host name, an
// IPv6 address without brackets, a port that is empty, not a number or too
// large) is refused.
bool ParseListen(const std::string& text, std::string* host, unsigned short* port, std::string* error) {
    *error = "--listen takes HOST:PORT, [IPV6]:PORT or localhost:PORT, not \"" + text + "\"";
    std::string address, digits;
    unsigned char scratch[16];
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        address = text.substr(1, close - 1);
        digits = text.substr(close + 2);
        if (inet_pton(AF_INET6, address.c_str(), scratch) != 1) return false;
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        address = text.substr(0, colon);
        digits = text.substr(colon + 1);
        if (address.find(':') != std::string::npos) {
            *error = "--listen: an IPv6 address goes in brackets, as [::1]:8041";
            return false;
        }
        if (address == "localhost") address = "127.0.0.1";
        if (inet_pton(AF_INET, address.c_str(), scratch) != 1) return false;
    }
    long value = 0;
    for (char c : digits) value = c >= '0' && c <= '9' && value <= 65535 ? value * 10 + (c - '0') : 1 << 20;
    if (digits.empty() || value > 65535) {
        *error = "--listen: the port must be a number from 0 to 65535, not \"" + digits + "\"";
        return false;
    }
    *host = address;
    *port = (unsigned short)value;
    return true;
}

// SIGTERM and SIGINT are blocked in every thread (the game's SDL would take
// them for a quit event otherwise) and taken by one thread with sigwait.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Runs stop(sig) on the first stop signal, from a thread of its own, for as
// long as the guard lives.  stop may use the caller's locals: the guard's
// end waits for a stop that is running, and a signal after it runs nothing.
class StopSignalGuard {
public:
    explicit StopSignalGuard(std::function<void(int)> stop) : state_(std::make_shared<State>()) {
        state_->stop = std::move(stop);
        std::thread([state = state_] {
            sigset_t set = StopSignals();
            int sig = 0;
            if (sigwait(&set, &sig) != 0) return;
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->open) state->stop(sig);
        }).detach();
    }
    ~StopSignalGuard() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = false;
    }
    StopSignalGuard(const StopSignalGuard&) = delete;
    StopSignalGuard& operator=(const StopSignalGuard&) = delete;

private:
    struct State {
        std::mutex mutex;
        bool open = true;
        std::function<void(int)> stop;
    };
    std::shared_ptr<State> state_;
};

// Opens (or creates) the database once, so that the schema is made or
// checked before anything runs, and logs what was opened.  0 to go on,
// else the exit status.
int OpenAtStart(const std::string& url, bool errors_are_fatal) {
    try {
        store::OpenStore(url);
        server::LogLine({{"event", "database"}, {"db", LoggedUrl(url)}});
    } catch (const std::invalid_argument& e) {
        return Usage(std::string("--db: ") + e.what());
    } catch (const store::StoreUnavailable& e) {
        server::LogLine({{"event", "storage unavailable at start"}, {"db", LoggedUrl(url)}, {"error", e.what()}});
    } catch (const store::StoreError& e) {
        server::LogLine({{"event", errors_are_fatal ? "storage error" : "storage unavailable at start"},
                         {"db", LoggedUrl(url)}, {"error", e.what()}});
        if (errors_are_fatal) return 1;
    }
    return 0;
}

int Serve(const Args& args) {
    std::string error;
    long workers = 1, threads = 2, max_connections = 512, lease = 120;
    if (!OnlyOptions(args, "serve",
                     {"--db", "--listen", "--site", "--data", "--workers", "--lease", "--threads", "--max-connections",
                      "--max-connections-per-address", "--uploads-per-minute", "--trust-proxy"},
                     &error))
        return Usage(error);
    if (!Number(args, "--workers", 0, 1, &workers, &error) || !Number(args, "--threads", 1, 64, &threads, &error) ||
        !Number(args, "--max-connections", 1, 100000, &max_connections, &error) ||
        !Number(args, "--lease", 1, 86400, &lease, &error))
        return Usage(error + (error.rfind("--workers", 0) == 0
                                  ? " (the game runs once per process: start velkaris-server work processes for more)"
                                  : ""));
    long per_address = std::min(32L, max_connections);
    if (!Number(args, "--max-connections-per-address", 1, max_connections, &per_address, &error))
        return Usage(error + " (--max-connections)");
    server::HttpOptions http;
    http.threads = (int)threads;
    http.max_connections = (int)max_connections;
    http.max_connections_per_address = (int)per_address;
    if (args.options.count("--uploads-per-minute")) {
        // N or N,M: per token and per address.
        const std::string& text = args.options.at("--uploads-per-minute");
        const size_t comma = text.find(',');
        long limits[2] = {-1, -1};
        const std::string parts[2] = {text.substr(0, comma), comma == std::string::npos ? "" : text.substr(comma + 1)};
        for (int i = 0; i < 2; ++i) {
            char* end = nullptr;
            if (!parts[i].empty() && parts[i].size() <= 6 && parts[i][0] >= '0' && parts[i][0] <= '9')
                limits[i] = std::strtol(parts[i].c_str(), &end, 10);
            if (end && *end) limits[i] = -1;
        }
        if (limits[0] < 0 || (comma != std::string::npos && limits[1] < 0))
            return Usage("--uploads-per-minute takes N or N,M: uploads a minute per token and per address (0: off)");
        http.uploads_per_token = (int)limits[0];
        http.uploads_per_address = (int)(comma == std::string::npos ? 3 * limits[0] : limits[1]);
    }
    if (args.options.count("--trust-proxy")) {
        const std::string& text = args.options.at("--trust-proxy");
        for (size_t start = 0; start <= text.size();) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            const std::string one = text.substr(start, comma - start);
            const std::string normal = server::NormalAddress(one);
            if (normal.empty()) return Usage("--trust-proxy takes IP addresses, and \"" + one + "\" is not one");
            http.trusted_proxies.push_back(normal);
            start = comma + 1;
        }
    }
    const std::string listen = args.options.count("--listen") ? args.options.at("--listen") : "127.0.0.1:8041";
    if (!ParseListen(listen, &http.address, &http.port, &error)) return Usage(error);
    const std::string url = DbUrl(args.options.at("--db"));
    const std::string site_dir = args.options.count("--site") ? Absolute(args.options.at("--site")) : "";
    const std::string data = Absolute(args.options.count("--data") ? args.options.at("--data") : VELKARIS_DEFAULT_RUN_DIR);
    // A site named but missing or empty is a mistake worth stopping for: the
    // server would answer 404 to every page.
    std::error_code fs_error;
    if (!site_dir.empty() && !std::filesystem::is_directory(site_dir, fs_error))
        return Usage("--site " + site_dir + " is not a folder");
    const server::Site site(site_dir);
    if (!site_dir.empty() && site.size() == 0) return Usage("--site " + site_dir + " holds no files");

    if (const int status = OpenAtStart(url, true)) return status;

    // One verifier at most, as a thread of this process: the game keeps its
    // state in process globals, so one process plays one replay at a time.
    // With SQLite on one machine that is the whole verification; with
    // PostgreSQL, serve may leave it to work processes (--workers 0).
    std::atomic<bool> stop{false};
    std::unique_ptr<server::Verifier> verifier;
    if (workers > 0) {
        if (!server::StartGame(data, &error)) {
            std::fprintf(stderr, "velkaris-server: %s\n", error.c_str());
            return 1;
        }
        server::WorkerOptions w;
        w.db_url = url;
        w.lease_seconds = (int)lease;
        verifier = std::make_unique<server::Verifier>(w, stop);
    }

    auto open_store = [url]() -> store::Store& {
        // Each I/O thread has a connection of its own (store.h).
        thread_local std::unique_ptr<store::Store> db;
        if (!db) db = store::OpenStore(url);
        return *db;
    };
    server::Api api(open_store, &site, [&verifier, url] {
        if (verifier) verifier->Wake();
        // The work processes, with PostgreSQL: each I/O thread has a
        // connection of its own for the NOTIFY.
        thread_local std::unique_ptr<server::JobSignal> signal = server::OpenJobSignal(url);
        if (signal) signal->Notify();
    });
    // GET /healthz: 200 while the database answers and the verifier this
    // process should run runs and still plays its known game right ("none"
    // with --workers 0), else 503.
    std::atomic<bool> verifier_running{false};
    http.health = [&open_store, &verifier_running, &verifier, workers] {
        nlohmann::json body{{"ok", true}, {"database", "up"}, {"verifier", "none"}, {"queue", nullptr}};
        bool ok = true;
        try {
            body["queue"] = open_store().QueueDepth();
        } catch (const store::StoreError&) {
            body["database"] = "down";
            ok = false;
        }
        if (workers > 0) {
            const bool up = verifier_running && verifier && verifier->healthy();
            body["verifier"] = up ? "up" : "down";
            ok = ok && up;
        }
        body["ok"] = ok;
        server::Response r;
        r.status = ok ? 200 : 503;
        r.body = body.dump();
        return r;
    };
    server::HttpServer http_server(api, http);
    try {
        http.port = http_server.Listen();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkaris-server: cannot listen on %s: %s\n", listen.c_str(), e.what());
        return 1;
    }
    server::LogLine({{"event", "listening"}, {"address", http.address}, {"port", http.port},
                     {"site_files", site.size()}, {"workers", workers}});
    std::thread verify_thread;
    if (verifier) {
        verifier_running = true;
        verify_thread = std::thread([&verifier, &verifier_running] {
            // Named, so that its share of the process's CPU time can be told
            // apart from the HTTP threads' (top -H, /proc/PID/task/*/comm).
            pthread_setname_np(pthread_self(), "verifier");
            verifier->Run();
            verifier_running = false;
        });
    }
    const StopSignalGuard on_stop([&](int sig) {
        server::LogLine({{"event", "stopping"}, {"signal", sig}});
        stop = true;
        http_server.Stop();
        if (verifier) verifier->Wake();
    });
    http_server.Run();
    stop = true;
    if (verifier) verifier->Wake();
    if (verify_thread.joinable()) verify_thread.join();
    server::LogLine({{"event", "stopped"}});
    return 0;
}

int Work(const Args& args) {
    std::string error;
    long batch = 1, lease = 120, poll = 250, max_frames = 0;  // worker.h says why
    if (!OnlyOptions(args, "work", {"--db", "--data", "--batch", "--lease", "--poll-ms", "--max-frames"}, &error))
        return Usage(error);
    if (!Number(args, "--batch", 1, 1000, &batch, &error) || !Number(args, "--lease", 1, 86400, &lease, &error) ||
        !Number(args, "--poll-ms", 10, 60000, &poll, &error) ||
        !Number(args, "--max-frames", 1, 1000000000, &max_frames, &error))
        return Usage(error);
    const std::string url = DbUrl(args.options.at("--db"));
    const std::string data = Absolute(args.options.count("--data") ? args.options.at("--data") : VELKARIS_DEFAULT_RUN_DIR);
    if (const int status = OpenAtStart(url, false)) return status;
    if (!server::StartGame(data, &error)) {
        std::fprintf(stderr, "velkaris-server: %s\n", error.c_str());
        return 1;
    }
    server::WorkerOptions w;
    w.db_url = url;
    w.batch = (int)batch;
    w.lease_seconds = (int)lease;
    w.poll_ms = (int)poll;
    w.max_frames = max_frames;
    std::atomic<bool> stop{false};
    server::Verifier verifier(w, stop);
    const StopSignalGuard on_stop([&](int sig) {
        server::LogLine({{"event", "stopping"}, {"signal", sig}});
        stop = true;
        verifier.Wake();
    });
    verifier.Run();
    return 0;
}

int Admin(const Args& args) {
    const std::vector<std::string>& w = args.words;
    if (w.empty()) return Usage("admin needs a command");
    const std::string& command = w[0];
    const std::string reason = args.options.count("--reason") ? args.options.at("--reason") : "";
    const auto id_of = [](const std::string& text) -> int64_t {
        char* end = nullptr;
        const long long id = std::strtoll(text.c_str(), &end, 10);
        return text.empty() || *end || id <= 0 ? 0 : id;
    };
    const bool by_replay = args.options.count("--replay") > 0;
    const bool on_id = command == "hide" || command == "unhide" || command == "takedown";
    const bool on_player = command == "ban" || command == "unban";
    const bool on_name = command == "release";
    int64_t id = 0;
    store::BanTarget target;
    if (on_id || on_player || on_name) {
        if (on_id || (on_player && by_replay)) {
            id = id_of(on_id ? (w.size() == 2 ? w[1] : "") : args.options.at("--replay"));
            if (id == 0 || w.size() != (on_id ? 2u : 1u)) return Usage(command + " takes one replay id");
        } else if (w.size() != 2 || !store::ValidName(w[1])) {
            return Usage(command + " takes one player name");
        }
        if (reason.empty()) return Usage(command + " needs --reason TEXT");
        target.replay = on_player && by_replay ? id : 0;
        target.name = on_id || by_replay ? "" : w[1];
    } else if ((command != "list" && command != "log") || w.size() != 1) {
        return Usage("unknown admin command " + command);
    }
    try {
        // Only a database that exists and holds the tables: a mistyped
        // path or URL is not made into an empty database.
        store::StoreOptions options;
        options.create = false;
        const std::unique_ptr<store::Store> db = store::OpenStore(DbUrl(args.options.at("--db")), options);
        if (command == "list") {
            for (const store::Submission& s : db->ListHidden())
                std::printf("%lld\t%s\t%lld\t%s\n", (long long)s.id, s.name.c_str(), (long long)s.score,
                            s.hidden_reason.c_str());
            return 0;
        }
        if (command == "log") {
            for (const store::AdminAction& a : db->AdminLog())
                std::printf("%s\t%s\t%s\t%s\n", server::IsoTime(a.at).c_str(), a.action.c_str(), a.target.c_str(),
                            a.reason.c_str());
            return 0;
        }
        bool done = false;
        if (command == "hide") done = db->Hide(id, reason);
        else if (command == "unhide") done = db->Unhide(id, reason);
        else if (command == "takedown") done = db->Takedown(id, reason);
        else if (command == "ban") done = db->Ban(target, reason);
        else if (command == "unban") done = db->Unban(target, reason);
        else if (command == "release") done = db->ReleaseName(w[1], reason);
        const std::string what = on_name || (on_player && !by_replay) ? "name " + w[1] : "replay " + std::to_string(id);
        if (!done) {
            std::fprintf(stderr, "velkaris-server: %s: nothing to %s\n", what.c_str(), command.c_str());
            return 1;
        }
        std::printf("%s: %s\n", command.c_str(), what.c_str());
        return 0;
    } catch (const std::invalid_argument& e) {
        return Usage(std::string("--db: ") + e.what());
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "velkaris-server: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command: serve, work or admin");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::printf("%s%s%s", kServeUsage, kWorkUsage, kAdminUsage);
        return 0;
    }
    const char* usage = UsageOf(command);
    if (!usage) return Usage("unknown command " + command + ": serve, work or admin");
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::printf("%s", usage);
            return 0;
        }
    Args args;
    std::string error;
    if (!Parse(argc, argv, &args, &error)) return Usage(error);
    if (!args.options.count("--db")) return Usage("--db URL is needed");
#ifdef __GLIBC__
    // Every replay verified frees and takes again the same few hundred
    // kilobytes (a game's pictures and music, SQLite's page cache).  By
    // default glibc hands freed memory at the top of a thread's heap back to
    // the kernel and then faults it in again, page by page, for the next
    // replay: a sixth of a verifier's CPU time.  Freed memory stays in the
    // process up to this much instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // Before any thread starts, so that every thread inherits the mask.
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (command == "serve") return Serve(args);
    if (command == "work") return Work(args);
    return Admin(args);
}
