#include "worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/platform.h"
#include "game/game.h"
#include "job_signal.h"
#include "log.h"
#include "records/replay.h"
#include "sim_verify.h"
#include "storage/store.h"

namespace server {

namespace {

// A failing storage is asked again after 0.5 s, doubling up to 10 s.
constexpr int kFirstBackoffMs = 500;
constexpr int kMaxBackoffMs = 10000;
// The verifying thread's niceness.
constexpr int kVerifierNice = 10;

}  // namespace

struct Verifier::Store {
    std::unique_ptr<store::Store> db;
};

bool StartGame(const std::string& data_dir, std::string* error) {
    if (chdir(data_dir.c_str()) != 0) {
        *error = "cannot enter the run tree " + data_dir;
        return false;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The game prints on standard output; the server's output is its log
    // on standard error, so the game's lines join it there.
    std::fflush(stdout);
    dup2(2, 1);
    // The same start as velkaris-sim verify: a virtual clock, input from
    // the replays only, the folder read and never written.
    Host_UseVirtualClock(1000);
    Host_UseScriptedInput();
    if (game_startup(FolderRole::Reader) != 0) {
        *error = "the game did not start in " + data_dir;
        return false;
    }
    return true;
}

std::string DefaultWorkerName() {
    char host[256] = "host";
    gethostname(host, sizeof host - 1);
    return std::string(host) + ":" + std::to_string(getpid());
}

Verifier::Verifier(WorkerOptions options, const std::atomic<bool>& stop)
    : options_(std::move(options)), stop_(stop), store_(std::make_unique<Store>()) {
    if (options_.worker.empty()) options_.worker = DefaultWorkerName();
    if (options_.max_frames <= 0) options_.max_frames = kDefaultMaxFrames;
    // The replay being judged is written to a file of its own, as the game
    // plays replays from files.  $TMPDIR as usual, /tmp without it; the
    // game takes paths shorter than replay_filename.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkaris-verify-XXXXXX";
    if (pattern.size() + 8 >= sizeof replay_filename || !mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder for the replays: " + pattern);
    scratch_dir_ = pattern;
    scratch_file_ = scratch_dir_ + "/replay";
    signal_ = OpenJobSignal(options_.db_url);
}

Verifier::~Verifier() {
    unlink(scratch_file_.c_str());
    rmdir(scratch_dir_.c_str());
}

void Verifier::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void Verifier::Sleep(int ms) {
    // With PostgreSQL, an upload to any serve process ends the wait.
    if (signal_) {
        // In slices, so that a stop is seen within a fraction of a second.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end && !stop_; now = std::chrono::steady_clock::now()) {
            const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            if (signal_->Wait(std::min(left, 200))) return;
        }
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_ || stop_; });
    woken_ = false;
}

void Verifier::Run() {
    // Verifying yields to answering: on a machine that does both (serve's own
    // verifier thread, or work processes beside serve) a request is not kept
    // waiting behind a replay's playback.  Only this thread is lowered.
    const bool lowered = setpriority(PRIO_PROCESS, (id_t)gettid(), kVerifierNice) == 0;
    LogLine({{"event", "worker started"}, {"worker", options_.worker}, {"nice", lowered ? kVerifierNice : 0}});
    int backoff = kFirstBackoffMs;
    while (!stop_) {
        try {
            if (!store_->db) store_->db = store::OpenStore(options_.db_url);
            if (!Work()) Sleep(options_.poll_ms);
            backoff = kFirstBackoffMs;
        } catch (const store::StoreError& e) {
            // Unreachable storage (or a failed statement): nothing of ours
            // is lost, the leases we hold run out if we cannot hand them back.
            LogLine({{"event", "worker storage error"}, {"worker", options_.worker}, {"error", e.what()}, {"retry_ms", backoff}});
            if (!dynamic_cast<const store::StoreUnavailable*>(&e)) store_->db.reset();
            Sleep(backoff);
            backoff = std::min(backoff * 2, kMaxBackoffMs);
        }
    }
    // What is still held goes back to the queue for another worker.
    try {
        if (store_->db) {
            const int released = store_->db->Release(options_.worker);
            LogLine({{"event", "worker stopped"}, {"worker", options_.worker}, {"released", released}});
        }
    } catch (const store::StoreError& e) {
        LogLine({{"event", "worker stopped"}, {"worker", options_.worker}, {"error", e.what()}});
    }
}

bool Verifier::Work() {
    store::Store& db = *store_->db;
    const std::vector<store::Job> jobs = db.Claim(options_.worker, options_.batch, options_.lease_seconds);
    for (const store::Job& job : jobs) {
        // A stop lets the replay being played finish; the rest of the batch
        // is released by Run.
        if (stop_) break;
        const auto t0 = std::chrono::steady_clock::now();
        nlohmann::json line{{"event", "job"}, {"job", job.id}, {"replay", job.submission},
                            {"attempt", job.attempt}, {"worker", options_.worker}};
        const std::optional<std::string> bytes = db.GetFile(job.submission);
        std::string problem;
        if (!bytes) {
            problem = "the replay's file is missing";
        } else {
            FILE* f = std::fopen(scratch_file_.c_str(), "wb");
            const bool written = f && std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
            if (f && std::fclose(f) != 0) problem = "cannot write the scratch file";
            if (!written) problem = "cannot write the scratch file";
        }
        if (!problem.empty()) {
            // The worker's own fault: the job waits and is tried again.
            db.Retry(job, problem);
            line["result"] = "retry";
            line["reason"] = problem;
            LogLine(line);
            continue;
        }
        const ::Verdict v = JudgeReplay(scratch_file_, options_.max_frames);
        const store::Verdict verdict = v.ok ? store::Verdict::Verified(v.mode, v.skill, v.name, v.score, v.height)
                                            : store::Verdict::Refused(v.reason);
        // The verdict is worth keeping: a storage that fails now is asked
        // again until the lease would have run out.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(options_.lease_seconds);
        int backoff = kFirstBackoffMs;
        bool held = false;
        for (;;) {
            try {
                held = db.Finish(job, verdict);
                break;
            } catch (const store::StoreUnavailable& e) {
                if (std::chrono::steady_clock::now() + std::chrono::milliseconds(backoff) > give_up) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(backoff));
                backoff = std::min(backoff * 2, kMaxBackoffMs);
            }
        }
        ++judged_;
        line["result"] = !held ? "lease lost" : v.ok ? "verified" : "refused";
        if (!v.ok) line["reason"] = v.reason;
        line["score"] = v.score;
        line["frames"] = v.frames;
        line["ms"] = std::round(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() * 10) / 10;
        LogLine(line);
    }
    return !jobs.empty();
}

}  // namespace server
