// The score server's storage: uploaded replays, their verification jobs,
// the names players hold and the public tables, behind one interface with
// two backends, SQLite (one machine, the default) and PostgreSQL (several
// machines sharing one database).
//
// A Store is one database connection: use it from one thread at a time and
// give each thread (each HTTP worker, each verifier) a Store of its own.
// Every call is one transaction, committed before the call returns.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace store {

// Any failure of the database that is not the caller's fault.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database cannot be reached or stays busy (a lost connection, a server
// shutting down, a lock held past the busy timeout).  Nothing was changed;
// the same call may succeed later (the HTTP layer answers 503).  The
// PostgreSQL backend connects again on the next call.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

// Uploaded files larger than this are refused before they reach a Store.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Player names are 1 to kMaxNameBytes printable ASCII characters (space to
// '~'): the game's name keyboard offers no others, and so a name never
// carries a byte that a database or a web page would take differently.
constexpr std::size_t kMaxNameBytes = 32;
bool ValidName(const std::string& name);

enum class Status { kQueued, kVerified, kRefused };
const char* StatusName(Status s);  // "queued", "verified", "refused"

// Times are milliseconds since 1970-01-01 UTC, from the Store's clock.
using TimeMs = int64_t;

struct StoreOptions {
    // The clock every time stored or compared comes from (leases, back-off,
    // "today").  The system clock by default; the tests move a clock of
    // their own.  With PostgreSQL on several machines their clocks are
    // assumed to agree to well under a lease.
    std::function<TimeMs()> clock;
    // A job is given up (its submission refused) after this many attempts.
    int max_attempts = 5;
    // The first retry waits this long, every further one twice as long.
    TimeMs retry_base_ms = 10'000;
    // SQLite: how long a write waits for another connection's write.
    int busy_timeout_ms = 5000;
};

// "sqlite:PATH" or "postgresql://..." ("postgres://..." too: the URL is
// handed to libpq as it is).  Creates the schema on an empty database.
// Throws std::invalid_argument for a URL of another kind, StoreUnavailable
// when the database cannot be reached, StoreError for a database whose
// schema is newer than this program's.
std::unique_ptr<class Store> OpenStore(const std::string& url, StoreOptions options = {});

// An upload, with what the HTTP layer read from the replay's header.
struct Upload {
    std::string bytes;  // the file, at most kMaxFileBytes
    std::string name;   // the player name in the header (ValidName)
    std::string token;  // the player's secret for that name; may be empty
    // Set when the upload was found unplayable before it was stored (its
    // header unreadable, its mode, skill or name invalid).  It is then kept
    // as refused for this reason, with no job and no name claim, so that it
    // can be looked at later; its name is stored only if it is ValidName.
    std::string refusal = {};
};

enum class SubmitOutcome {
    kAccepted,      // stored and queued for verification
    kRefused,       // stored as refused at once (Upload::refusal)
    kDuplicate,     // the same bytes were uploaded before: id is the first upload's
    kNameTaken,     // the name belongs to another token (HTTP 409)
    kTokenMissing,  // no token was sent (HTTP 409 as well; the client must send one)
};

struct SubmitResult {
    SubmitOutcome outcome;
    int64_t id = 0;  // 0 unless accepted or duplicate
};

// A stored upload and where its verification stands.  mode, skill, score
// and height are those the verification found, 0 before; name is the
// header's name until then.
struct Submission {
    int64_t id = 0;
    Status status = Status::kQueued;
    std::string reason;  // why it was refused
    std::string sha256;  // of the bytes, lower-case hex
    int mode = 0;
    int skill = 0;
    std::string name;
    int64_t score = 0;
    int32_t height = 0;
    TimeMs submitted_at = 0;
    TimeMs verified_at = 0;  // 0 unless verified
    bool hidden = false;
    std::string hidden_reason;
};

// A verification job as a worker holds it.  The lease is the job's id, the
// worker and the attempt number together: a worker that lost its lease
// (and got the job back again later) cannot finish with the old one.
struct Job {
    int64_t id = 0;
    int64_t submission = 0;
    std::string worker;
    int attempt = 0;  // 1 for the first claim
    TimeMs lease_until = 0;
};

// What a worker found when it played the replay.
struct Verdict {
    bool verified = false;
    std::string reason;  // for a refusal
    int mode = 0;
    int skill = 0;
    std::string name;
    int64_t score = 0;
    int32_t height = 0;

    static Verdict Verified(int mode, int skill, std::string name, int64_t score, int32_t height);
    static Verdict Refused(std::string reason);
};

enum class Period { kAll, kToday };  // today: verified since 00:00 UTC

struct TableEntry {
    int rank = 0;  // 1, 2, 3 ... with no two equal
    std::string name;
    int64_t score = 0;
    int32_t height = 0;
    int64_t id = 0;
    TimeMs verified_at = 0;
};

struct Metrics {
    int64_t verified = 0;  // hidden ones included
    int64_t queued = 0;    // submissions waiting for a verdict
    int64_t hidden = 0;
    std::map<std::string, int64_t> refused;  // by reason
};

class Store {
public:
    virtual ~Store() = default;

    // Stores the file and queues its verification, or says why not.
    //
    // Names: a name (compared without ASCII case) belongs to the token of
    // the first upload under it.  Later uploads under that name must carry
    // the same token, or they are refused before anything is stored
    // (kNameTaken).  An upload without a token is refused whether the name
    // is held or not (kTokenMissing): a name must never be held by nobody.
    // The check is made here, with the header's name, so the uploader hears
    // of it at once; the verification later makes sure the replay really
    // is that name's (Finish).  Only a hash of the token is stored.
    //
    // The same bytes uploaded again give kDuplicate with the first upload's
    // id, whatever name or token come with them.
    // Throws std::invalid_argument for a name that is not ValidName or an
    // oversized file.
    virtual SubmitResult Submit(const Upload& upload) = 0;

    virtual std::optional<Submission> Get(int64_t id) = 0;
    virtual std::optional<std::string> GetFile(int64_t id) = 0;

    // Up to n jobs whose time has come, for lease_seconds.  A job whose
    // previous worker's lease ran out is claimable again; one whose lease
    // ran out on its last attempt is given up instead ("gave up: lease
    // expired").  Several workers may claim at once: no job goes to two.
    virtual std::vector<Job> Claim(const std::string& worker, int n, int lease_seconds) = 0;
    // Records the verdict, if the job's lease is still held (false if not:
    // the job went, or will go, to another worker).  A verified replay
    // whose name is not the one it was uploaded under is refused instead
    // ("name differs from upload"), as the name check was made for that one.
    virtual bool Finish(const Job& job, const Verdict& verdict) = 0;
    // The attempt failed for a reason of the worker's own (not the
    // replay's): the job waits retry_base_ms, doubled at every attempt,
    // and after max_attempts the submission is refused ("gave up: REASON").
    // False if the lease was no longer held.
    virtual bool Retry(const Job& job, const std::string& reason) = 0;
    // A stopping worker's jobs go back to the queue at once, the attempt
    // not counted.  Returns how many.
    virtual int Release(const std::string& worker) = 0;
    // Jobs not yet finished, held by a worker or not.
    virtual int64_t QueueDepth() = 0;

    // The best verified, not hidden game of each player (names without
    // case) in this mode and skill, best first: higher score, then the
    // earlier verified; at most limit entries.
    virtual std::vector<TableEntry> Table(int mode, int skill, Period period, int limit) = 0;

    // Takes a submission out of the tables (it stays stored, Get still
    // answers); false if there is no such submission.  A player's next
    // best game that is not hidden takes its place.
    virtual bool Hide(int64_t id, const std::string& reason) = 0;
    virtual bool Unhide(int64_t id) = 0;
    virtual std::vector<Submission> ListHidden() = 0;

    virtual Metrics GetMetrics() = 0;
};

}  // namespace store
