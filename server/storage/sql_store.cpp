#include "sql_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_set>

namespace store {

const char* StatusName(Status s) {
    switch (s) {
        case Status::kQueued: return "queued";
        case Status::kVerified: return "verified";
        case Status::kRefused: return "refused";
    }
    return "?";
}

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; })) return false;
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::string TrimName(const std::string& name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string NameKey(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == ' ') continue;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

Verdict Verdict::Verified(int mode, int skill, std::string name, int64_t score, int32_t height) {
    Verdict v;
    v.verified = true;
    v.mode = mode;
    v.skill = skill;
    v.name = std::move(name);
    v.score = score;
    v.height = height;
    return v;
}

Verdict Verdict::Refused(std::string reason) {
    Verdict v;
    v.reason = std::move(reason);
    return v;
}

std::unique_ptr<Store> OpenStore(const std::string& url, StoreOptions options) {
    if (!options.clock) {
        options.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    const auto starts = [&](const char* prefix) { return url.rfind(prefix, 0) == 0; };
    if (starts("sqlite:")) {
        const std::string path = url.substr(7);
        if (path.empty()) throw std::invalid_argument("sqlite: needs a file name");
        return detail::OpenSqlite(path, std::move(options));
    }
    if (starts("postgresql://") || starts("postgres://")) {
#ifdef VELKARIS_STORE_POSTGRES
        return detail::OpenPostgres(url, std::move(options));
#else
        throw std::invalid_argument("this build has no PostgreSQL support (libpqxx was not found)");
#endif
    }
    throw std::invalid_argument("unknown database URL (sqlite:FILE or postgresql://...)");
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw StoreError("SHA-256 failed");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

namespace detail {
namespace {

constexpr int kSchemaVersion = 3;

// The schema in both dialects: {ID} is an id column given by the database,
// {BLOB} a column of bytes.  Times are milliseconds since 1970 UTC (see
// StoreOptions::clock), flags 0 or 1, so that every other statement reads
// the same in both.  A new database is made as version 1 and brought up to
// date by the same steps as an old one, so the two never differ.
//
// submission: one row per distinct game (game_key is unique: the server's
//   GameKey, or "sha256:" and the bytes' hash for rows from version 1).
//   name is trimmed; name_key is NameKey(name).  token_sha256 is the
//   uploader's token's hash ('' for refused rows of version 1).  banned
//   follows banned_token; decided_at is the verdict's time.
// submission_file: the bytes, apart so that the tables never read them;
//   deleted by a takedown and for refused games after two weeks.
// verify_job: a submission's verification while it has none; the row goes
//   when the verdict is recorded.  attempts counts claims; together with
//   worker it names the lease.  turn: the token's jobs waiting when it was
//   queued (Claim takes turns between tokens).
// name_claim: who holds a name: the SHA-256 of the token of its first
//   verified game.
// banned_token, admin_log: moderation.
const char* const kSchemaV1[] = {
    "CREATE TABLE submission ("
    " id {ID},"
    " sha256 TEXT NOT NULL UNIQUE,"
    " size BIGINT NOT NULL,"
    " submitted_at BIGINT NOT NULL,"
    " status TEXT NOT NULL CHECK (status IN ('queued', 'verified', 'refused')),"
    " reason TEXT NOT NULL DEFAULT '',"
    " name TEXT NOT NULL,"
    " name_key TEXT NOT NULL,"
    " mode INTEGER NOT NULL DEFAULT 0,"
    " skill INTEGER NOT NULL DEFAULT 0,"
    " score BIGINT NOT NULL DEFAULT 0,"
    " height INTEGER NOT NULL DEFAULT 0,"
    " verified_at BIGINT,"
    " hidden INTEGER NOT NULL DEFAULT 0,"
    " hidden_reason TEXT NOT NULL DEFAULT '',"
    " hidden_at BIGINT)",
    "CREATE INDEX submission_ranked ON submission (mode, skill, status, hidden, score DESC, verified_at)",
    "CREATE TABLE submission_file ("
    " id BIGINT PRIMARY KEY REFERENCES submission (id),"
    " bytes {BLOB} NOT NULL)",
    "CREATE TABLE verify_job ("
    " id {ID},"
    " submission_id BIGINT NOT NULL UNIQUE REFERENCES submission (id),"
    " state TEXT NOT NULL CHECK (state IN ('queued', 'running')),"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " run_at BIGINT NOT NULL,"
    " worker TEXT,"
    " lease_until BIGINT,"
    " last_error TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX verify_job_due ON verify_job (state, run_at, id)",
    "CREATE INDEX verify_job_worker ON verify_job (worker)",
    "CREATE TABLE name_claim ("
    " name_key TEXT PRIMARY KEY,"
    " token_sha256 TEXT NOT NULL,"
    " claimed_at BIGINT NOT NULL)",
};

// Version 1 to 2, before Migrate1To2's own steps.  Version 1 held a claim
// for every name uploaded under (verified or not) and keyed names by case
// only; the claims are made again from the verified games.
const char* const kMigrate1To2[] = {
    "ALTER TABLE submission ADD COLUMN game_key TEXT",
    "ALTER TABLE submission ADD COLUMN token_sha256 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE submission ADD COLUMN banned INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE submission ADD COLUMN taken_down INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE submission ADD COLUMN decided_at BIGINT",
    // The game keys of stored files are the server's to compute (the
    // storage links none of the game): old rows keep their bytes' hash, so
    // only a byte-identical copy of an old upload is a duplicate of it.
    "UPDATE submission SET game_key = 'sha256:' || sha256",
    // Every queued or verified upload of version 1 came with the token
    // that held its name.
    "UPDATE submission SET token_sha256 = COALESCE((SELECT c.token_sha256 FROM name_claim c"
    " WHERE c.name_key = submission.name_key), '') WHERE status <> 'refused'",
    "UPDATE submission SET decided_at = COALESCE(verified_at, submitted_at) WHERE status <> 'queued'",
    "UPDATE submission SET name = trim(name)",
    "UPDATE submission SET name_key = lower(replace(name, ' ', ''))",
    "CREATE UNIQUE INDEX submission_game ON submission (game_key)",
    "CREATE INDEX submission_token ON submission (token_sha256)",
    "CREATE INDEX submission_player ON submission (name_key, mode, skill)",
    // A table's players are counted from the index alone.
    "CREATE INDEX submission_table_players ON submission (mode, skill, status, hidden, banned, name_key)",
    "CREATE INDEX submission_decided ON submission (status, decided_at)",
    // Ties go to the earlier upload.
    "DROP INDEX submission_ranked",
    "CREATE INDEX submission_ranking ON submission"
    " (mode, skill, status, hidden, banned, score DESC, submitted_at, id)",
    "DELETE FROM name_claim",
    "CREATE INDEX name_claim_token ON name_claim (token_sha256)",
    "ALTER TABLE verify_job ADD COLUMN token_sha256 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verify_job ADD COLUMN turn BIGINT NOT NULL DEFAULT 0",
    "UPDATE verify_job SET token_sha256 = (SELECT s.token_sha256 FROM submission s"
    " WHERE s.id = verify_job.submission_id)",
    "CREATE INDEX verify_job_token ON verify_job (token_sha256)",
    "CREATE INDEX verify_job_turn ON verify_job (turn, run_at, id)",
    "CREATE TABLE banned_token ("
    " token_sha256 TEXT PRIMARY KEY,"
    " banned_at BIGINT NOT NULL,"
    " reason TEXT NOT NULL)",
    "CREATE TABLE admin_log ("
    " id {ID},"
    " at BIGINT NOT NULL,"
    " action TEXT NOT NULL,"
    " target TEXT NOT NULL,"
    " reason TEXT NOT NULL)",
};

// Version 2 to 3: daily games.  daily_day is the day number of a daily
// game (NULL for every other, and for every game stored before), daily_late
// 1 for one that arrived after its day and the grace time.
const char* const kMigrate2To3[] = {
    "ALTER TABLE submission ADD COLUMN daily_day BIGINT",
    "ALTER TABLE submission ADD COLUMN daily_late INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX submission_daily ON submission"
    " (daily_day, daily_late, status, hidden, banned, score DESC, submitted_at, id)",
};

std::string InDialect(std::string sql, Dialect d) {
    const auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), to);
    };
    // AUTOINCREMENT: SQLite would otherwise give a deleted row's id again,
    // and ids are public.
    replace("{ID}", d == Dialect::kSqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                          : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replace("{BLOB}", d == Dialect::kSqlite ? "BLOB" : "BYTEA");
    return sql;
}

// Due jobs, and jobs whose worker's lease ran out with attempts left, by
// turn (each token's first waiting job, then each one's second ...), then
// oldest first.  PostgreSQL skips the rows another claim has locked, so
// concurrent claims take different jobs without waiting on each other;
// SQLite has one writer at a time (BEGIN IMMEDIATE) and needs no locks.
// $1 now, $2 how many, $3 worker, $4 lease end, $5 attempts allowed.
const char* const kClaimPostgres =
    "WITH j AS (SELECT id FROM verify_job"
    "           WHERE (state = 'queued' AND run_at <= $1)"
    "              OR (state = 'running' AND lease_until <= $1 AND attempts < $5)"
    "           ORDER BY turn, run_at, id LIMIT $2 FOR UPDATE SKIP LOCKED)"
    " UPDATE verify_job v SET state = 'running', attempts = v.attempts + 1, worker = $3, lease_until = $4"
    " FROM j WHERE v.id = j.id"
    " RETURNING v.id, v.submission_id, v.attempts";
const char* const kClaimSqlite =
    "UPDATE verify_job SET state = 'running', attempts = attempts + 1, worker = $3, lease_until = $4"
    " WHERE id IN (SELECT id FROM verify_job"
    "              WHERE (state = 'queued' AND run_at <= $1)"
    "                 OR (state = 'running' AND lease_until <= $1 AND attempts < $5)"
    "              ORDER BY turn, run_at, id LIMIT $2)"
    " RETURNING id, submission_id, attempts";

const char* const kSubmissionColumns =
    "id, status, reason, sha256, mode, skill, name, score, height, submitted_at, verified_at,"
    " hidden, hidden_reason, game_key, banned, taken_down, daily_day, daily_late";

Submission ReadSubmission(const Row& r) {
    Submission s;
    s.id = Int(r, 0);
    const std::string status = Text(r, 1);
    s.status = status == "verified" ? Status::kVerified : status == "refused" ? Status::kRefused : Status::kQueued;
    s.reason = Text(r, 2);
    s.sha256 = Text(r, 3);
    s.mode = static_cast<int>(Int(r, 4));
    s.skill = static_cast<int>(Int(r, 5));
    s.name = Text(r, 6);
    s.score = Int(r, 7);
    s.height = static_cast<int32_t>(Int(r, 8));
    s.submitted_at = Int(r, 9);
    s.verified_at = Int(r, 10);
    s.hidden = Int(r, 11) != 0;
    s.hidden_reason = Text(r, 12);
    s.game_key = Text(r, 13);
    s.banned = Int(r, 14) != 0;
    s.taken_down = Int(r, 15) != 0;
    s.daily_day = Int(r, 16);
    s.daily_late = Int(r, 17) != 0;
    return s;
}

// The lease of a job is held while the row still shows this worker, this
// attempt and a lease end still to come.
const char* const kLeaseHeld =
    " WHERE id = $1 AND worker = $2 AND attempts = $3 AND state = 'running' AND lease_until > $4";

}  // namespace

int64_t Int(const Row& row, std::size_t column) {
    const auto& cell = row.at(column);
    return cell ? std::stoll(*cell) : 0;
}

std::string Text(const Row& row, std::size_t column) {
    const auto& cell = row.at(column);
    return cell ? *cell : std::string();
}


SqlStore::SqlStore(Dialect dialect, StoreOptions options) : dialect_(dialect), options_(std::move(options)) {}

bool SqlStore::Exists(Tx& tx, const char* kind, const std::string& name) {
    if (dialect_ == Dialect::kSqlite) {
        return !tx.Exec("SELECT 1 FROM sqlite_master WHERE type = $1 AND name = $2", {std::string(kind), name})
                    .empty();
    }
    if (std::string(kind) == "index") {
        return !tx.Exec("SELECT 1 FROM pg_indexes WHERE indexname = $1 AND schemaname = current_schema()", {name})
                    .empty();
    }
    return !tx.Exec("SELECT 1 FROM pg_tables WHERE tablename = $1 AND schemaname = current_schema()", {name})
                .empty();
}

void SqlStore::CreateSchema(Tx& tx) {
    if (!options_.create && !Exists(tx, "table", "store_schema")) {
        throw StoreError("the database holds no Velkaris score tables");
    }
    tx.Run("CREATE TABLE IF NOT EXISTS store_schema (version INTEGER NOT NULL)");
    const Rows version = tx.Exec("SELECT version FROM store_schema");
    int64_t at = version.empty() ? 0 : Int(version[0], 0);
    if (at > kSchemaVersion || at < 0) {
        throw StoreError("the database has schema version " + std::to_string(at) + ", this program knows " +
                         std::to_string(kSchemaVersion));
    }
    if (at == 0) {
        if (!options_.create) throw StoreError("the database holds no Velkaris score tables");
        for (const char* statement : kSchemaV1) tx.Run(InDialect(statement, dialect_));
        tx.Exec("INSERT INTO store_schema (version) VALUES (1)");
        at = 1;
    }
    // Today's tables read the day's verified games by this index, whatever
    // the table holds from earlier days.  Added to databases of version 1
    // made before it too.  Looked for first, as every connection comes
    // here, and PostgreSQL's CREATE INDEX locks the table even when the
    // index is there.
    if (!Exists(tx, "index", "submission_recent")) {
        tx.Run("CREATE INDEX submission_recent ON submission (mode, skill, status, hidden, verified_at)");
    }
    if (at == 1) {
        Migrate1To2(tx);
        at = 2;
    }
    if (at == 2) {
        for (const char* statement : kMigrate2To3) tx.Run(InDialect(statement, dialect_));
        at = 3;
        tx.Exec("UPDATE store_schema SET version = $1", {int64_t{kSchemaVersion}});
    }
}

void SqlStore::Migrate1To2(Tx& tx) {
    for (const char* statement : kMigrate1To2) tx.Run(InDialect(statement, dialect_));
    // Each name goes to the token of its first verified game.
    const Rows verified = tx.Exec(
        "SELECT name_key, token_sha256, verified_at FROM submission"
        " WHERE status = 'verified' AND token_sha256 <> '' AND name_key <> '' ORDER BY verified_at, id");
    for (const Row& r : verified) {
        tx.Exec("INSERT INTO name_claim (name_key, token_sha256, claimed_at) VALUES ($1, $2, $3)"
                " ON CONFLICT (name_key) DO NOTHING",
                {Text(r, 0), Text(r, 1), Int(r, 2)});
    }
}

void SqlStore::LockToken(Tx& tx, const std::string& token_hash) {
    if (dialect_ != Dialect::kPostgres) return;
    // A lock of the two-key kind, apart from the schema's single key.
    tx.Exec("SELECT pg_advisory_xact_lock(1, hashtext($1))", {token_hash});
}

SubmitResult SqlStore::Submit(const Upload& upload) {
    if (!ValidName(upload.name)) throw std::invalid_argument("not a player name");
    if (upload.bytes.size() > kMaxFileBytes) throw std::invalid_argument("file too large");
    const std::string sha = Sha256Hex(upload.bytes);
    const std::string game = upload.game_key.empty() ? "sha256:" + sha : upload.game_key;
    const std::string name = TrimName(upload.name);
    const std::string key = NameKey(name);
    // Tokens are long random strings made by the client, so a plain hash
    // is enough to keep them out of the database.
    const std::string token_hash = upload.token.empty() ? std::string() : Sha256Hex(upload.token);
    const TimeMs now = Now();
    const bool daily = upload.daily_day > 0;
    const bool late = daily && now >= (upload.daily_day + 1) * kDayMs + kDailyGraceMs;
    SubmitResult result{SubmitOutcome::kAccepted};
    Transact(true, [&](Tx& tx) {
        const auto duplicate = [&] {
            const Rows first = tx.Exec("SELECT id FROM submission WHERE game_key = $1", {game});
            if (first.empty()) return false;
            result = {SubmitOutcome::kDuplicate, Int(first[0], 0)};
            return true;
        };
        if (!token_hash.empty() &&
            !tx.Exec("SELECT 1 FROM banned_token WHERE token_sha256 = $1", {token_hash}).empty()) {
            result = {SubmitOutcome::kBanned};
            return;
        }
        if (duplicate()) return;
        if (upload.token.empty()) {
            result = {SubmitOutcome::kTokenMissing};
            return;
        }
        // The name is claimed later, by the first verified game under it;
        // here an upload that could never claim it is turned away early.
        const Rows holder = tx.Exec("SELECT token_sha256 FROM name_claim WHERE name_key = $1", {key});
        if (!holder.empty() && Text(holder[0], 0) != token_hash) {
            result = {SubmitOutcome::kNameTaken};
            return;
        }
        if (holder.empty() &&
            Int(tx.Exec("SELECT COUNT(*) FROM name_claim WHERE token_sha256 = $1", {token_hash}).at(0), 0) >=
                kMaxNamesPerToken) {
            result = {SubmitOutcome::kTooManyNames};
            return;
        }
        const Rows inserted = tx.Exec(
            "INSERT INTO submission (sha256, game_key, size, submitted_at, status, name, name_key, token_sha256,"
            " daily_day, daily_late) VALUES ($1, $2, $3, $4, 'queued', $5, $6, $7, $8, $9)"
            " ON CONFLICT DO NOTHING RETURNING id",
            {sha, game, static_cast<int64_t>(upload.bytes.size()), now, name, key, token_hash,
             daily ? Param{upload.daily_day} : Param{nullptr}, int64_t{late ? 1 : 0}});
        if (inserted.empty()) {  // the same game, uploaded at the same moment
            if (!duplicate()) {  // or the same bytes under another key
                const Rows same = tx.Exec("SELECT id FROM submission WHERE sha256 = $1", {sha});
                result = {SubmitOutcome::kDuplicate, same.empty() ? 0 : Int(same[0], 0)};
            }
            return;
        }
        const int64_t id = Int(inserted[0], 0);
        tx.Exec("INSERT INTO submission_file (id, bytes) VALUES ($1, $2)", {id, Blob{&upload.bytes}});
        // Its turn: how many of this token's jobs wait before it.
        const int64_t turn =
            Int(tx.Exec("SELECT COUNT(*) FROM verify_job WHERE token_sha256 = $1", {token_hash}).at(0), 0);
        tx.Exec("INSERT INTO verify_job (submission_id, state, run_at, token_sha256, turn)"
                " VALUES ($1, 'queued', $2, $3, $4)",
                {id, now, token_hash, turn});
        result = {SubmitOutcome::kAccepted, id};
    });
    return result;
}

std::optional<Submission> SqlStore::Get(int64_t id) {
    std::optional<Submission> found;
    Transact(false, [&](Tx& tx) {
        const Rows r =
            tx.Exec(std::string("SELECT ") + kSubmissionColumns + " FROM submission WHERE id = $1", {id});
        if (!r.empty()) found = ReadSubmission(r[0]);
    });
    return found;
}

std::optional<std::string> SqlStore::GetFile(int64_t id) {
    std::optional<std::string> bytes;
    Transact(false, [&](Tx& tx) {
        const Rows r = tx.Exec("SELECT bytes FROM submission_file WHERE id = $1", {id});
        if (!r.empty()) bytes = Text(r[0], 0);
    });
    return bytes;
}

std::vector<Job> SqlStore::Claim(const std::string& worker, int n, int lease_seconds) {
    std::vector<Job> jobs;
    if (n <= 0) return jobs;
    const TimeMs now = Now();
    const TimeMs until = now + int64_t{lease_seconds} * 1000;
    const int64_t max_attempts = options_.max_attempts;
    Transact(true, [&](Tx& tx) {
        // A job whose worker vanished on its last attempt (a replay that
        // kills the verifier, say) is not handed out again.
        const Rows dead = tx.Exec(
            "DELETE FROM verify_job WHERE state = 'running' AND lease_until <= $1 AND attempts >= $2"
            " RETURNING submission_id",
            {now, max_attempts});
        for (const Row& r : dead) {
            tx.Exec("UPDATE submission SET status = 'refused', reason = 'gave up: lease expired', decided_at = $2"
                    " WHERE id = $1",
                    {Int(r, 0), now});
        }
        const Rows claimed = tx.Exec(dialect_ == Dialect::kPostgres ? kClaimPostgres : kClaimSqlite,
                                     {now, int64_t{n}, worker, until, max_attempts});
        for (const Row& r : claimed) {
            jobs.push_back(Job{Int(r, 0), Int(r, 1), worker, static_cast<int>(Int(r, 2)), until});
        }
    });
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return jobs;
}

bool SqlStore::HoldsLease(Tx& tx, const Job& job, TimeMs now, bool remove) {
    const std::string sql = remove ? std::string("DELETE FROM verify_job") + kLeaseHeld + " RETURNING id"
                                   : std::string("SELECT id FROM verify_job") + kLeaseHeld;
    return !tx.Exec(sql, {job.id, job.worker, int64_t{job.attempt}, now}).empty();
}

bool SqlStore::Finish(const Job& job, const Verdict& verdict) {
    const TimeMs now = Now();
    bool held = false;
    Transact(true, [&](Tx& tx) {
        held = HoldsLease(tx, job, now, true);
        if (!held) return;
        bool verified = verdict.verified;
        std::string reason = verdict.reason;
        if (verified) {
            const Rows r = tx.Exec("SELECT name_key, token_sha256 FROM submission WHERE id = $1", {job.submission});
            const std::string key = r.empty() ? std::string() : Text(r[0], 0);
            const std::string token = r.empty() ? std::string() : Text(r[0], 1);
            if (r.empty() || key != NameKey(verdict.name)) {
                verified = false;
                reason = "name differs from upload";
            } else if (!token.empty()) {
                // The first verified game under a name claims it for its
                // token, which holds a few names at most.
                LockToken(tx, token);
                tx.Exec("INSERT INTO name_claim (name_key, token_sha256, claimed_at)"
                        " SELECT $1, $2, $3 WHERE (SELECT COUNT(*) FROM name_claim WHERE token_sha256 = $2) < $4"
                        " ON CONFLICT (name_key) DO NOTHING",
                        {key, token, now, int64_t{kMaxNamesPerToken}});
                const Rows holder = tx.Exec("SELECT token_sha256 FROM name_claim WHERE name_key = $1", {key});
                if (holder.empty()) {
                    verified = false;
                    reason = "the player's token already holds " + std::to_string(kMaxNamesPerToken) + " names";
                } else if (Text(holder[0], 0) != token) {
                    verified = false;
                    reason = "name belongs to another player";
                }
            }
        }
        if (verified) {
            tx.Exec("UPDATE submission SET status = 'verified', reason = '', mode = $2, skill = $3, name = $4,"
                    " score = $5, height = $6, verified_at = $7, decided_at = $7 WHERE id = $1",
                    {job.submission, int64_t{verdict.mode}, int64_t{verdict.skill}, TrimName(verdict.name),
                     verdict.score, int64_t{verdict.height}, now});
        } else {
            tx.Exec("UPDATE submission SET status = 'refused', reason = $2, decided_at = $3 WHERE id = $1",
                    {job.submission, reason, now});
        }
    });
    return held;
}

bool SqlStore::Retry(const Job& job, const std::string& reason) {
    const TimeMs now = Now();
    bool held = false;
    // The worker's own failures (a storage, a disk, a check of the game
    // itself) say nothing of the replay: it is tried again, however often,
    // at most max_retry_ms apart.
    const int doublings = std::min(std::max(job.attempt - 1, 0), 30);
    const TimeMs wait = std::min(options_.retry_base_ms << doublings, options_.max_retry_ms);
    Transact(true, [&](Tx& tx) {
        held = !tx.Exec(std::string("UPDATE verify_job SET state = 'queued', worker = NULL, lease_until = NULL,"
                                    " run_at = $5, last_error = $6") +
                            kLeaseHeld + " RETURNING id",
                        {job.id, job.worker, int64_t{job.attempt}, now, now + wait, reason})
                    .empty();
    });
    return held;
}

int SqlStore::Release(const std::string& worker) {
    int released = 0;
    Transact(true, [&](Tx& tx) {
        released = static_cast<int>(
            tx.Exec("UPDATE verify_job SET state = 'queued', worker = NULL, lease_until = NULL,"
                    " attempts = attempts - 1 WHERE worker = $1 AND state = 'running' RETURNING id",
                    {worker})
                .size());
    });
    return released;
}

int64_t SqlStore::QueueDepth() {
    int64_t depth = 0;
    Transact(false, [&](Tx& tx) { depth = Int(tx.Exec("SELECT COUNT(*) FROM verify_job").at(0), 0); });
    return depth;
}

namespace {

TimeMs DayStart(TimeMs now) { return now - ((now % kDayMs) + kDayMs) % kDayMs; }

// The games a table ranks: $1 mode, $2 skill, and for today $3 the day's
// start.
std::string Ranked(bool today) {
    return std::string(" mode = $1 AND skill = $2 AND status = 'verified' AND hidden = 0 AND banned = 0") +
           (today ? " AND verified_at >= $3" : "");
}

}  // namespace

TablePage SqlStore::Page(int mode, int skill, Period period, int64_t offset, int limit) {
    const bool today = period == Period::kToday;
    const Params table = today ? Params{int64_t{mode}, int64_t{skill}, DayStart(Now())}
                               : Params{int64_t{mode}, int64_t{skill}};
    return Walk(Ranked(today), table, offset, limit);
}

TablePage SqlStore::DailyPage(int64_t day, int64_t offset, int limit) {
    return Walk(" daily_day = $1 AND daily_late = 0 AND status = 'verified' AND hidden = 0 AND banned = 0",
                Params{day}, offset, limit);
}

TablePage SqlStore::Walk(const std::string& where, const Params& table, int64_t offset, int limit) {
    TablePage page;
    if (limit <= 0 || offset < 0) return page;
    const int64_t wanted = offset + limit;
    // Each player's best game is the first of theirs in the table's own
    // order, so the table is the first players met going down the verified
    // games in that order: a walk down the ranking index that ends as soon
    // as enough players are found.  (Ranking every player's games first,
    // with a window function, costs every verified game of the table on
    // every read: half a second at 100 000.)  The walk takes rows in runs
    // that double until enough players are found or the games run out, so
    // a player with many games near the top costs at most twice the rows
    // they take up.  Today's games are found by their own index, then
    // sorted (a walk down the ranking would pass every earlier game).
    Transact(false, [&](Tx& tx) {
        page.total = Int(tx.Exec("SELECT COUNT(DISTINCT name_key) FROM submission WHERE" + where, table).at(0), 0);
        if (offset >= page.total) return;
        for (int64_t run = 2 * wanted;; run *= 2) {
            page.entries.clear();
            Params params = table;
            params.push_back(run);
            const std::string n = "$" + std::to_string(params.size());
            const Rows rows = tx.Exec("SELECT name, name_key, score, height, id, verified_at FROM submission WHERE" +
                                          where + " ORDER BY score DESC, submitted_at, id LIMIT " + n,
                                      params);
            std::unordered_set<std::string> players;
            for (const Row& r : rows) {
                if (!players.insert(Text(r, 1)).second) continue;
                const int64_t rank = static_cast<int64_t>(players.size());
                if (rank <= offset) continue;
                page.entries.push_back(TableEntry{static_cast<int>(rank), Text(r, 0), Int(r, 2),
                                                  static_cast<int32_t>(Int(r, 3)), Int(r, 4), Int(r, 5)});
                if (rank == wanted) return;
            }
            if ((int64_t)rows.size() < run) return;
        }
    });
    return page;
}

std::optional<Player> SqlStore::GetPlayer(const std::string& name) {
    const std::string key = NameKey(name);
    std::optional<Player> player;
    if (key.empty()) return player;
    const TimeMs since = DayStart(Now());
    Transact(false, [&](Tx& tx) {
        Player p;
        const bool held = !tx.Exec("SELECT 1 FROM name_claim WHERE name_key = $1", {key}).empty();
        for (int mode = 1; mode <= 3; ++mode) {
            for (int skill = 0; skill <= 1; ++skill) {
                for (const Period period : {Period::kAll, Period::kToday}) {
                    const bool today = period == Period::kToday;
                    Params params = today ? Params{int64_t{mode}, int64_t{skill}, since}
                                          : Params{int64_t{mode}, int64_t{skill}};
                    params.push_back(key);
                    const std::string k = today ? "$4" : "$3";
                    const Rows best = tx.Exec(
                        "SELECT name, score, height, id, verified_at, submitted_at FROM submission WHERE" +
                            Ranked(today) + " AND name_key = " + k + " ORDER BY score DESC, submitted_at, id LIMIT 1",
                        params);
                    if (best.empty()) continue;
                    const Row& b = best[0];
                    // Its rank: one more than the players with a game
                    // ranked before it.
                    Params before = today ? Params{int64_t{mode}, int64_t{skill}, since}
                                          : Params{int64_t{mode}, int64_t{skill}};
                    const int at = static_cast<int>(before.size());
                    const auto arg = [&](int i) { return "$" + std::to_string(at + i); };
                    before.insert(before.end(), {Int(b, 1), Int(b, 5), Int(b, 3)});
                    const int64_t ahead = Int(
                        tx.Exec("SELECT COUNT(DISTINCT name_key) FROM submission WHERE" + Ranked(today) +
                                    " AND (score > " + arg(1) + " OR (score = " + arg(1) + " AND (submitted_at < " +
                                    arg(2) + " OR (submitted_at = " + arg(2) + " AND id < " + arg(3) + "))))",
                                before)
                            .at(0),
                        0);
                    if (p.name.empty()) p.name = Text(b, 0);
                    p.tables.push_back(PlayerPlace{mode, skill, period,
                                                   TableEntry{static_cast<int>(ahead + 1), Text(b, 0), Int(b, 1),
                                                              static_cast<int32_t>(Int(b, 2)), Int(b, 3), Int(b, 4)}});
                }
            }
        }
        if (!held && p.tables.empty()) return;
        if (p.name.empty()) p.name = TrimName(name);
        player = std::move(p);
    });
    return player;
}

void SqlStore::Log(Tx& tx, const char* action, const std::string& target, const std::string& reason) {
    tx.Exec("INSERT INTO admin_log (at, action, target, reason) VALUES ($1, $2, $3, $4)",
            {Now(), std::string(action), target, reason});
}

bool SqlStore::Hide(int64_t id, const std::string& reason) {
    const TimeMs now = Now();
    bool found = false;
    Transact(true, [&](Tx& tx) {
        found = !tx.Exec("UPDATE submission SET hidden = 1, hidden_reason = $2, hidden_at = $3 WHERE id = $1"
                         " RETURNING id",
                         {id, reason, now})
                     .empty();
        if (found) Log(tx, "hide", "replay " + std::to_string(id), reason);
    });
    return found;
}

bool SqlStore::Unhide(int64_t id, const std::string& reason) {
    bool found = false;
    Transact(true, [&](Tx& tx) {
        // A game taken down stays hidden: its file is gone.
        found = !tx.Exec("UPDATE submission SET hidden = 0, hidden_reason = '', hidden_at = NULL"
                         " WHERE id = $1 AND taken_down = 0 RETURNING id",
                         {id})
                     .empty();
        if (found) Log(tx, "unhide", "replay " + std::to_string(id), reason);
    });
    return found;
}

std::vector<Submission> SqlStore::ListHidden() {
    std::vector<Submission> hidden;
    Transact(false, [&](Tx& tx) {
        for (const Row& r : tx.Exec(std::string("SELECT ") + kSubmissionColumns +
                                    " FROM submission WHERE hidden = 1 ORDER BY hidden_at, id")) {
            hidden.push_back(ReadSubmission(r));
        }
    });
    return hidden;
}

std::string SqlStore::TokenOf(Tx& tx, const BanTarget& target) {
    const Rows r = target.replay > 0
                       ? tx.Exec("SELECT token_sha256 FROM submission WHERE id = $1", {target.replay})
                       : tx.Exec("SELECT token_sha256 FROM name_claim WHERE name_key = $1", {NameKey(target.name)});
    return r.empty() ? std::string() : Text(r[0], 0);
}

namespace {
std::string TargetText(const BanTarget& target) {
    return target.replay > 0 ? "replay " + std::to_string(target.replay) : "name " + NameKey(target.name);
}
}  // namespace

bool SqlStore::Ban(const BanTarget& target, const std::string& reason) {
    const TimeMs now = Now();
    bool found = false;
    Transact(true, [&](Tx& tx) {
        const std::string token = TokenOf(tx, target);
        if (token.empty()) return;
        found = true;
        tx.Exec("INSERT INTO banned_token (token_sha256, banned_at, reason) VALUES ($1, $2, $3)"
                " ON CONFLICT (token_sha256) DO NOTHING",
                {token, now, reason});
        tx.Exec("UPDATE submission SET banned = 1 WHERE token_sha256 = $1", {token});
        Log(tx, "ban", TargetText(target), reason);
    });
    return found;
}

bool SqlStore::Unban(const BanTarget& target, const std::string& reason) {
    bool found = false;
    Transact(true, [&](Tx& tx) {
        const std::string token = TokenOf(tx, target);
        if (token.empty()) return;
        found = !tx.Exec("DELETE FROM banned_token WHERE token_sha256 = $1 RETURNING token_sha256", {token}).empty();
        if (!found) return;
        tx.Exec("UPDATE submission SET banned = 0 WHERE token_sha256 = $1", {token});
        Log(tx, "unban", TargetText(target), reason);
    });
    return found;
}

bool SqlStore::Takedown(int64_t id, const std::string& reason) {
    const TimeMs now = Now();
    bool found = false;
    Transact(true, [&](Tx& tx) {
        found = !tx.Exec("UPDATE submission SET taken_down = 1, hidden = 1, hidden_reason = $2, hidden_at = $3"
                         " WHERE id = $1 RETURNING id",
                         {id, reason, now})
                     .empty();
        if (!found) return;
        tx.Exec("DELETE FROM submission_file WHERE id = $1", {id});
        // A game not yet played can no longer be.
        if (!tx.Exec("DELETE FROM verify_job WHERE submission_id = $1 RETURNING id", {id}).empty()) {
            tx.Exec("UPDATE submission SET status = 'refused', reason = 'taken down', decided_at = $2 WHERE id = $1",
                    {id, now});
        }
        Log(tx, "takedown", "replay " + std::to_string(id), reason);
    });
    return found;
}

bool SqlStore::ReleaseName(const std::string& name, const std::string& reason) {
    bool found = false;
    Transact(true, [&](Tx& tx) {
        found = !tx.Exec("DELETE FROM name_claim WHERE name_key = $1 RETURNING name_key", {NameKey(name)}).empty();
        if (found) Log(tx, "release", "name " + NameKey(name), reason);
    });
    return found;
}

std::vector<AdminAction> SqlStore::AdminLog() {
    std::vector<AdminAction> log;
    Transact(false, [&](Tx& tx) {
        for (const Row& r : tx.Exec("SELECT at, action, target, reason FROM admin_log ORDER BY id")) {
            log.push_back(AdminAction{Int(r, 0), Text(r, 1), Text(r, 2), Text(r, 3)});
        }
    });
    return log;
}

int SqlStore::PurgeRefused() {
    const TimeMs before = Now() - kRefusedFileKeptMs;
    int purged = 0;
    Transact(true, [&](Tx& tx) {
        purged = static_cast<int>(
            tx.Exec("DELETE FROM submission_file WHERE id IN (SELECT id FROM submission"
                    " WHERE status = 'refused' AND decided_at <= $1) RETURNING id",
                    {before})
                .size());
    });
    return purged;
}

Metrics SqlStore::GetMetrics() {
    Metrics m;
    Transact(false, [&](Tx& tx) {
        for (const Row& r : tx.Exec("SELECT status, reason, COUNT(*) FROM submission GROUP BY status, reason")) {
            const std::string status = Text(r, 0);
            if (status == "verified") m.verified += Int(r, 2);
            else if (status == "queued") m.queued += Int(r, 2);
            else m.refused[Text(r, 1)] += Int(r, 2);
        }
        m.hidden = Int(tx.Exec("SELECT COUNT(*) FROM submission WHERE hidden = 1").at(0), 0);
    });
    return m;
}

}  // namespace detail
}  // namespace store
