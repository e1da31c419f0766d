// velkaris-server: the public tables' server.
//
//   velkaris-server serve --db URL [--listen ADDR:PORT] [--site DIR] [--data RUN_TREE]
//                         [--workers 0|1] [--threads N] [--max-connections N]
//   velkaris-server work  --db URL [--data RUN_TREE] [--batch N] [--lease SECONDS]
//                         [--poll-ms N] [--max-frames N]
//   velkaris-server admin --db URL COMMAND (hide, unhide, ban, unban, takedown,
//                         release, list, log; see kUsage)
//
// URL is sqlite:FILE or postgresql://...  SIGTERM or SIGINT stops serve and
// work gracefully: no new connection or job is taken, the requests and the
// replay under way are finished, the jobs still held are handed back.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "http_server.h"
#include "job_signal.h"
#include "log.h"
#include "site.h"
#include "storage/store.h"
#include "worker.h"

namespace {

const char kUsage[] =
    "usage: velkaris-server serve --db URL [--listen ADDR:PORT] [--site DIR] [--data RUN_TREE]\n"
    "                             [--workers 0|1] [--threads N] [--max-connections N]\n"
    "       velkaris-server work --db URL [--data RUN_TREE] [--batch N] [--lease SECONDS]\n"
    "                            [--poll-ms N] [--max-frames N]\n"
    "       velkaris-server admin --db URL hide ID | unhide ID | takedown ID --reason TEXT\n"
    "       velkaris-server admin --db URL ban NAME | ban --replay ID | unban NAME | unban --replay ID --reason TEXT\n"
    "       velkaris-server admin --db URL release NAME --reason TEXT | list | log\n"
    "URL: sqlite:FILE or postgresql://...\n";

int Usage(const std::string& error) {
    std::fprintf(stderr, "velkaris-server: %s\n%s", error.c_str(), kUsage);
    return 2;
}

struct Args {
    std::map<std::string, std::string> options;  // "--db" -> value
    std::vector<std::string> words;              // the rest, in order
};

bool Parse(int argc, char** argv, Args* args, std::string* error) {
    static const char* const kWithValue[] = {"--db", "--listen", "--site", "--data", "--workers", "--threads",
                                             "--max-connections", "--batch", "--lease", "--poll-ms",
                                             "--max-frames", "--reason", "--replay"};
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

#ifndef VELKARIS_DEFAULT_RUN_DIR
#define VELKARIS_DEFAULT_RUN_DIR "data"
#endif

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

int Serve(const Args& args) {
    std::string error;
    long workers = 1, threads = 2, max_connections = 512;
    if (!Number(args, "--workers", 0, 1, &workers, &error) || !Number(args, "--threads", 1, 64, &threads, &error) ||
        !Number(args, "--max-connections", 1, 100000, &max_connections, &error))
        return Usage(error + (error.rfind("--workers", 0) == 0
                                  ? " (the game runs once per process: start velkaris-server work processes for more)"
                                  : ""));
    server::HttpOptions http;
    http.threads = (int)threads;
    http.max_connections = (int)max_connections;
    const std::string listen = args.options.count("--listen") ? args.options.at("--listen") : "127.0.0.1:8041";
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return Usage("--listen takes ADDRESS:PORT");
    http.address = listen.substr(0, colon);
    const long port = std::strtol(listen.c_str() + colon + 1, nullptr, 10);
    if (port < 0 || port > 65535) return Usage("bad port in --listen");
    http.port = (unsigned short)port;
    const std::string url = DbUrl(args.options.at("--db"));
    const std::string site_dir = args.options.count("--site") ? Absolute(args.options.at("--site")) : "";
    const std::string data = Absolute(args.options.count("--data") ? args.options.at("--data") : VELKARIS_DEFAULT_RUN_DIR);

    // The schema is made (or checked) once before anything is served.
    try {
        store::OpenStore(url);
    } catch (const std::invalid_argument& e) {
        return Usage(std::string("--db: ") + e.what());
    } catch (const store::StoreUnavailable& e) {
        server::LogLine({{"event", "storage unavailable at start"}, {"error", e.what()}});
    } catch (const store::StoreError& e) {
        server::LogLine({{"event", "storage error"}, {"error", e.what()}});
        return 1;
    }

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
        verifier = std::make_unique<server::Verifier>(w, stop);
    }

    const server::Site site(site_dir);
    server::Api api(
        [url]() -> store::Store& {
            // Each I/O thread has a connection of its own (store.h).
            thread_local std::unique_ptr<store::Store> db;
            if (!db) db = store::OpenStore(url);
            return *db;
        },
        &site, [&verifier, url] {
            if (verifier) verifier->Wake();
            // The work processes, with PostgreSQL: each I/O thread has a
            // connection of its own for the NOTIFY.
            thread_local std::unique_ptr<server::JobSignal> signal = server::OpenJobSignal(url);
            if (signal) signal->Notify();
        });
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
    if (verifier)
        verify_thread = std::thread([&verifier] {
            // Named, so that its share of the process's CPU time can be told
            // apart from the HTTP threads' (top -H, /proc/PID/task/*/comm).
            pthread_setname_np(pthread_self(), "verifier");
            verifier->Run();
        });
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
    if (!Number(args, "--batch", 1, 1000, &batch, &error) || !Number(args, "--lease", 1, 86400, &lease, &error) ||
        !Number(args, "--poll-ms", 10, 60000, &poll, &error) ||
        !Number(args, "--max-frames", 1, 1000000000, &max_frames, &error))
        return Usage(error);
    const std::string url = DbUrl(args.options.at("--db"));
    const std::string data = Absolute(args.options.count("--data") ? args.options.at("--data") : VELKARIS_DEFAULT_RUN_DIR);
    try {
        store::OpenStore(url);
    } catch (const std::invalid_argument& e) {
        return Usage(std::string("--db: ") + e.what());
    } catch (const store::StoreError& e) {
        server::LogLine({{"event", "storage unavailable at start"}, {"error", e.what()}});
    }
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
    if (argc < 2) return Usage("no command");
    const std::string command = argv[1];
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
    if (command == "admin") return Admin(args);
    return Usage("unknown command " + command);
}
