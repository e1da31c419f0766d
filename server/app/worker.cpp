#include "worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/platform.h"
#include "game/game.h"
#include "job_signal.h"
#include "log.h"
#include "records/replay.h"
#include "replay_header.h"
#include "sim_verify.h"
#include "storage/store.h"

namespace server {

namespace {

// A failing storage is asked again after 0.5 s, doubling up to 10 s.
constexpr int kFirstBackoffMs = 500;
constexpr int kMaxBackoffMs = 10000;
// The verifying thread's niceness.
constexpr int kVerifierNice = 10;
// A verifier whose known game plays wrongly plays it again this often, and
// says so in its log at most this often while it stays wrong.
constexpr int kRecheckMs = 2000;
constexpr int kBrokenLogMs = 60000;

// The known game, in the run tree (the process's folder once StartGame ran).
const char kKnownGame[] = "selfcheck/known-game.rpl";
const char kKnownResult[] = "selfcheck/known-game.txt";
const char kRunTreeQuestion[] = ": is --data the game's run tree of this version?";

struct KnownResult {
    long score = -1, height = -1, frames = -1;
};
// What the run tree said at start: a later check compares with it.
KnownResult known_result;

std::string Describe(long score, long height, long frames) {
    return std::to_string(score) + " (height " + std::to_string(height) + ", " + std::to_string(frames) + " frames)";
}

// Reads the lines "score N", "height N" and "frames N" (blank lines and
// # comments aside) of selfcheck/known-game.txt.
bool ReadKnownResult(KnownResult* out, std::string* error) {
    std::ifstream in(kKnownResult);
    std::string text(4096, '\0');
    in.read(&text[0], (std::streamsize)text.size());
    text.resize(in ? text.size() : (size_t)in.gcount());
    if (text.empty()) {
        *error = std::string("the verifier's known game has no expected result (") + kKnownResult + " is missing or empty)";
        return false;
    }
    KnownResult r;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        long value = -1;
        if (!(words >> key) || key[0] == '#') continue;
        if (!(words >> value) || value < 0) value = -1;
        if (key == "score") r.score = value;
        if (key == "height") r.height = value;
        if (key == "frames") r.frames = value;
    }
    if (r.score < 0 || r.height < 0 || r.frames <= 0) {
        *error = std::string("the verifier's known game has no whole expected result (") + kKnownResult +
                 " needs lines score, height and frames)";
        return false;
    }
    *out = r;
    return true;
}

}  // namespace

bool KnownGamePlaysRight(std::string* error) {
    ::Verdict v;
    try {
        v = JudgeReplay(kKnownGame, kDefaultMaxFrames);
    } catch (const std::exception& e) {
        *error = std::string("the verifier's known game could not be played: ") + e.what();
        return false;
    } catch (...) {
        *error = "the verifier's known game could not be played";
        return false;
    }
    if (v.reason == "unreadable") {
        *error = std::string("the verifier's known game cannot be read (") + kKnownGame + ")" + kRunTreeQuestion;
        return false;
    }
    const KnownResult& want = known_result;
    if (v.ok && v.score == want.score && v.height == want.height && v.frames == want.frames) return true;
    *error = "the verifier's known game scored " + Describe(v.score, v.height, v.frames) +
             (v.ok ? "" : " and was judged \"" + v.reason + "\"") + ", expected " +
             Describe(want.score, want.height, want.frames) + kRunTreeQuestion;
    return false;
}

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
    // The first judgement keeps the state start-up left for every later one
    // (sim_verify.h): the known game is it, before any frame has run.
    if (!ReadKnownResult(&known_result, error)) {
        *error += kRunTreeQuestion;
        return false;
    }
    return KnownGamePlaysRight(error);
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
            if (broken_ && !CheckKnownGame("before claiming")) {
                Sleep(kRecheckMs);
                continue;
            }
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

bool Verifier::CheckKnownGame(const char* when) {
    std::string error;
    if (KnownGamePlaysRight(&error)) {
        if (broken_)
            LogLine({{"event", "verifier self-check passed"}, {"worker", options_.worker}, {"when", when},
                     {"action", "judging again"}});
        broken_ = false;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!broken_ || now - last_broken_log_ >= std::chrono::milliseconds(kBrokenLogMs)) {
        last_broken_log_ = now;
        LogLine({{"event", "verifier self-check failed"}, {"level", "error"}, {"worker", options_.worker},
                 {"when", when}, {"error", error},
                 {"action", "no replay is judged until the known game plays right again"}});
    }
    broken_ = true;
    return false;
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
        UploadHeader header;
        if (!bytes) {
            problem = "the replay's file is missing";
        } else if (!(header = ReadUploadHeader(*bytes)).ok) {
            // Refused from its header alone, as an upload would be now.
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
        ::Verdict v;
        if (!header.ok) {
            v.reason = header.error;
        } else {
            // A failure of the judging itself (memory, ...) says nothing of
            // the replay: it is tried again, after the known game shows the
            // game still plays right.
            try {
                v = JudgeReplay(scratch_file_, options_.max_frames);
            } catch (const std::exception& e) {
                problem = std::string("judging failed: ") + e.what();
            } catch (...) {
                problem = "judging failed";
            }
            if (!problem.empty()) broken_ = true;
        }
        // A refusal is final, so it is recorded only while the known game
        // still plays right: a run tree changed under the running verifier
        // would refuse genuine games.
        // A refusal from the header alone does not depend on the run tree.
        if (problem.empty() && !v.ok && header.ok && !CheckKnownGame("before a refusal"))
            problem = "the verifier's known game no longer plays right";
        if (!problem.empty()) {
            db.Retry(job, problem);
            line["result"] = "retry";
            line["reason"] = problem;
            if (!v.ok && !v.reason.empty()) line["refusal"] = v.reason;
            LogLine(line);
            if (broken_) {
                // The rest of the batch goes back to the queue for a worker
                // that judges right; this one claims again once its known
                // game plays right.
                db.Release(options_.worker);
                return true;
            }
            continue;
        }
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
