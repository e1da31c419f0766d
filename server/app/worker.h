// The verification worker: claims queued replays from the storage, plays
// each in the game run headless, and records the verdict.
//
// The game keeps its whole state in process globals, so a process judges
// one replay at a time: a Verifier is the only one in its process, and more
// throughput comes from more processes (velkaris-server work), not threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace server {

struct WorkerOptions {
    std::string db_url;
    // Jobs claimed at once, and how long they are held.  The lease covers
    // the whole batch, and the frame budget (sim_verify.h) lets one replay
    // play for about 35 s here (a million frames at some 29 000 a second),
    // so by default a worker claims one job at a time, with a lease of
    // several times that.  A larger batch saves claims only for queues of
    // short games and needs a lease to match.
    int batch = 1;
    int lease_seconds = 120;
    int poll_ms = 250;        // how often an empty queue is asked again
    long max_frames = 0;      // frames of play allowed a replay; 0: the game's default
    std::string worker;       // the name leases are held under
};

// Starts the game headless in the run tree at data_dir (the process's
// folder becomes data_dir): SDL's dummy drivers, the virtual clock, the
// folder only read.  Once per process, before any Verifier runs.  The
// game's own messages go to standard error (standard output included).
//
// Then plays the run tree's known game (selfcheck/known-game.rpl) and
// compares its result with selfcheck/known-game.txt: a run tree of another
// version, or a folder that is not a run tree at all, plays games
// differently and would refuse every genuine game for ever (verdicts are
// final), so a difference fails the start with one line in *error.
bool StartGame(const std::string& data_dir, std::string* error);

// Plays the known game again (after StartGame) and compares its result: true
// when the game still plays as it did, else false with one line in *error.
// The verifier asks before it records a refusal, since a run tree that
// changed under the running process (a level script edited or removed; the
// game reads them per game) would otherwise refuse games wrongly.
bool KnownGamePlaysRight(std::string* error);

// "HOST:PID", the default worker name.
std::string DefaultWorkerName();

class Verifier {
public:
    Verifier(WorkerOptions options, const std::atomic<bool>& stop);
    ~Verifier();

    // Claims and judges until stop is set; then finishes the replay being
    // played, hands the rest of its batch back (Release) and returns.
    void Run();
    // Ends a wait for new jobs at once (a new upload, or the stop).
    void Wake();
    // Jobs finished with a verdict since the start.
    long judged() const { return judged_; }
    // False while the known game plays wrongly (KnownGamePlaysRight): the
    // verifier then judges nothing.  For a health report.
    bool healthy() const { return !broken_; }

private:
    struct Store;
    bool Work();  // false when nothing was claimed
    void Sleep(int ms);
    // Plays the known game; on a difference logs it loudly, marks the
    // verifier broken (it claims nothing until a later check passes) and
    // returns false.
    bool CheckKnownGame(const char* when);

    WorkerOptions options_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<class JobSignal> signal_;  // PostgreSQL's wake-ups, or null
    std::string scratch_dir_, scratch_file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    // The known game played wrongly at the last check (or judging threw):
    // no job is claimed until it plays right again.
    std::atomic<bool> broken_{false};
    std::chrono::steady_clock::time_point last_broken_log_{};
    std::atomic<long> judged_{0};
};

}  // namespace server
