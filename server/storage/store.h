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
// A name is shown trimmed of spaces at both ends and must hold a letter
// (A-Z, a-z).  Two names are the same player's when they are equal without
// ASCII case and without any spaces (NameKey): " CAROL", "Carol" and
// "CA ROL" are one name.
constexpr std::size_t kMaxNameBytes = 32;
bool ValidName(const std::string& name);

// The SHA-256 of bytes in lower-case hex: how files, tokens and games are
// known in the database.  Throws StoreError if libcrypto fails.
std::string Sha256Hex(const std::string& bytes);
std::string TrimName(const std::string& name);
std::string NameKey(const std::string& name);  // lower case, spaces removed
// A token holds at most this many names.
constexpr int kMaxNamesPerToken = 3;
// A game refused after it was played keeps its file this long, for the
// moderators; then PurgeRefused deletes the file (the record stays).
constexpr int64_t kRefusedFileKeptMs = 14LL * 24 * 60 * 60 * 1000;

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
    // A job whose worker vanished (its lease ran out) on this attempt or a
    // later one is given up (its submission refused): a replay that kills
    // its verifier.
    int max_attempts = 5;
    // Retry: the first retry waits retry_base_ms, every further one twice
    // as long, up to max_retry_ms.
    TimeMs retry_base_ms = 10'000;
    TimeMs max_retry_ms = 5 * 60'000;
    // SQLite: how long a write waits for another connection's write.
    int busy_timeout_ms = 5000;
    // False: open only a database that already holds the schema (the admin
    // commands); a missing SQLite file is not made, and a database without
    // the schema is refused with StoreError.
    bool create = true;
};

// "sqlite:PATH" or "postgresql://..." ("postgres://..." too: the URL is
// handed to libpq as it is).  Creates the schema on an empty database and
// brings one of an older version up to this program's (under a lock, so
// servers starting together do it once).  Throws std::invalid_argument for
// a URL of another kind, StoreUnavailable when the database cannot be
// reached, StoreError for a database whose schema is newer than this
// program's (or, with create false, that holds none).
std::unique_ptr<class Store> OpenStore(const std::string& url, StoreOptions options = {});

// A daily game (core/daily.h: a game whose seed, mode and skill are a UTC
// day's) is ranked in that day's table when it arrives before the day's end
// or within this long after it (a game begun before midnight may end after
// it); one that arrives later is verified and kept, marked late, and not
// ranked.
constexpr TimeMs kDailyGraceMs = 30 * 60 * 1000;
constexpr TimeMs kDayMs = 24 * 60 * 60 * 1000;

// An upload, with what the HTTP layer read from the replay's header.
// Uploads whose header the server refuses are never stored.
struct Upload {
    std::string bytes;  // the file, at most kMaxFileBytes
    std::string name;   // the player name in the header (ValidName)
    std::string token;  // the player's secret for that name; may be empty
    // What makes two uploads the same game (the server's GameKey); empty:
    // the bytes themselves ("sha256:" and their hash).
    std::string game_key = {};
    // The day number (days since 1970-01-01) whose daily game this is, as
    // the HTTP layer found from the header; 0 for any other game.
    int64_t daily_day = 0;
};

enum class SubmitOutcome {
    kAccepted,      // stored and queued for verification
    kDuplicate,     // the same game was uploaded before: id is the first upload's
    kNameTaken,     // the name belongs to another token (HTTP 409)
    kTokenMissing,  // no token was sent (HTTP 409 as well; the client must send one)
    kTooManyNames,  // the token holds kMaxNamesPerToken other names (HTTP 409)
    kBanned,        // the token is banned (HTTP 403)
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
    std::string game_key;
    int mode = 0;
    int skill = 0;
    std::string name;
    int64_t score = 0;
    int32_t height = 0;
    TimeMs submitted_at = 0;
    TimeMs verified_at = 0;  // 0 unless verified
    bool hidden = false;
    std::string hidden_reason;
    bool banned = false;      // its token is banned
    bool taken_down = false;  // its file was deleted by a moderator
    int64_t daily_day = 0;    // the day of a daily game, 0 for others
    bool daily_late = false;  // a daily game that arrived too late to rank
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

struct TablePage {
    std::vector<TableEntry> entries;  // ranks go on from offset + 1
    int64_t total = 0;                // players in the whole table
};

// A player's best game and its rank in one table.
struct PlayerPlace {
    int mode = 0;
    int skill = 0;
    Period period = Period::kAll;
    TableEntry entry;
};

struct Player {
    std::string name;  // as shown (their best game's)
    std::vector<PlayerPlace> tables;  // by mode, skill, then all time before today
};

// One moderator's action, as recorded.
struct AdminAction {
    TimeMs at = 0;
    std::string action;  // "hide", "unhide", "ban", "unban", "takedown", "release"
    std::string target;  // "replay 12", "name ann", ...
    std::string reason;
};

// Whose token a ban is about: the holder of a name, or the uploader of a
// replay.
struct BanTarget {
    std::string name;
    int64_t replay = 0;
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
    // The same game uploaded again (Upload::game_key) gives kDuplicate with
    // the first upload's id, whatever name or token come with it.
    //
    // Names (NameKey): a name belongs to the token of its first VERIFIED
    // game (Finish claims it); a token holds at most kMaxNamesPerToken.
    // Submit claims nothing, but refuses at once, before anything is
    // stored, an upload under a name another token holds (kNameTaken) or
    // from a token that holds kMaxNamesPerToken other names
    // (kTooManyNames), so that the uploader hears of it at once.  An
    // upload without a token is refused (kTokenMissing): a name must never
    // be held by nobody; one from a banned token too (kBanned).  Only a
    // hash of the token is stored, with the submission.
    //
    // Jobs take turns between tokens: a job is queued with the number of
    // its token's jobs already waiting, and Claim takes the lowest first.
    // Throws std::invalid_argument for a name that is not ValidName or an
    // oversized file.
    virtual SubmitResult Submit(const Upload& upload) = 0;

    virtual std::optional<Submission> Get(int64_t id) = 0;
    // The stored file, whatever its state (the verifier's); nullopt once
    // taken down or purged.  The public API serves only verified, visible
    // ones.
    virtual std::optional<std::string> GetFile(int64_t id) = 0;

    // Up to n jobs whose time has come, for lease_seconds, by turn (see
    // Submit), then the oldest due first.  A job whose
    // previous worker's lease ran out is claimable again; one whose lease
    // ran out on its last attempt is given up instead ("gave up: lease
    // expired").  Several workers may claim at once: no job goes to two.
    virtual std::vector<Job> Claim(const std::string& worker, int n, int lease_seconds) = 0;
    // Records the verdict, if the job's lease is still held (false if not:
    // the job went, or will go, to another worker).  A verified replay
    // whose name is not the one it was uploaded under is refused instead
    // ("name differs from upload"), as the name check was made for that one;
    // so is one whose name another token claimed meanwhile ("name belongs
    // to another player") or whose token took kMaxNamesPerToken other names
    // meanwhile.  Otherwise a verified game claims its name for its token.
    virtual bool Finish(const Job& job, const Verdict& verdict) = 0;
    // The attempt failed for a reason of the worker's own (not the
    // replay's): the job waits retry_base_ms, doubled at every attempt up
    // to max_retry_ms, and is tried again; a retry never refuses the game.
    // False if the lease was no longer held.
    virtual bool Retry(const Job& job, const std::string& reason) = 0;
    // A stopping worker's jobs go back to the queue at once, the attempt
    // not counted.  Returns how many.
    virtual int Release(const std::string& worker) = 0;
    // Jobs not yet finished, held by a worker or not.
    virtual int64_t QueueDepth() = 0;

    // The best verified, visible (not hidden, token not banned) game of
    // each player (NameKey) in this mode and skill, best first: higher
    // score, then the earlier upload (submitted_at, then id); limit entries
    // from the offset-th on, and how many players the table holds.
    virtual TablePage Page(int mode, int skill, Period period, int64_t offset, int limit) = 0;
    std::vector<TableEntry> Table(int mode, int skill, Period period, int limit) {
        return Page(mode, skill, period, 0, limit).entries;
    }
    // The daily table of a day (its day number): as Page, over the day's
    // daily games that arrived in time (kDailyGraceMs).
    virtual TablePage DailyPage(int64_t day, int64_t offset, int limit) = 0;
    // A player's best game and rank in every table where they have one;
    // nullopt when the name is neither held nor in any table.
    virtual std::optional<Player> GetPlayer(const std::string& name) = 0;

    // Moderation.  Every action is recorded with its time and reason
    // (AdminLog).  False when the replay, name or token is not found.
    //
    // Takes a submission out of the tables (it stays stored, Get still
    // answers).  A player's next best game that is not hidden takes its
    // place.
    virtual bool Hide(int64_t id, const std::string& reason) = 0;
    virtual bool Unhide(int64_t id, const std::string& reason = "") = 0;
    virtual std::vector<Submission> ListHidden() = 0;
    // The token's games leave the tables, its uploads are refused.
    virtual bool Ban(const BanTarget& target, const std::string& reason) = 0;
    virtual bool Unban(const BanTarget& target, const std::string& reason) = 0;
    // Deletes the file and hides the game (a queued one is refused); the
    // record stays.
    virtual bool Takedown(int64_t id, const std::string& reason) = 0;
    // The name is free again for the next verified game under it.
    virtual bool ReleaseName(const std::string& name, const std::string& reason) = 0;
    virtual std::vector<AdminAction> AdminLog() = 0;

    // Deletes the files of games refused more than kRefusedFileKeptMs ago;
    // how many.
    virtual int PurgeRefused() = 0;

    virtual Metrics GetMetrics() = 0;
};

}  // namespace store
