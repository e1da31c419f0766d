// What both backends share: the schema, every statement but the job claim,
// and the rules of the Store, written once over a small transaction
// interface that each backend implements with its own client library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store.h"

namespace store::detail {

// A statement parameter.  Blob is bytes (a file); std::string is text.
struct Blob {
    const std::string* bytes;
};
using Param = std::variant<std::nullptr_t, int64_t, std::string, Blob>;
using Params = std::vector<Param>;

// A result row: each column as text (integers in decimal, blobs as their
// bytes), nullopt for NULL.
using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

class Tx {
public:
    virtual ~Tx() = default;
    // One statement with $1, $2 ... placeholders bound to params, in order.
    virtual Rows Exec(const std::string& sql, const Params& params = {}) = 0;
    // A statement without parameters or results (the schema's).
    virtual void Run(const std::string& sql) = 0;
};

enum class Dialect { kSqlite, kPostgres };

int64_t Int(const Row& row, std::size_t column);          // NULL reads as 0
std::string Text(const Row& row, std::size_t column);     // NULL reads as ""

class SqlStore : public Store {
public:
    SubmitResult Submit(const Upload& upload) override;
    std::optional<Submission> Get(int64_t id) override;
    std::optional<std::string> GetFile(int64_t id) override;
    std::vector<Job> Claim(const std::string& worker, int n, int lease_seconds) override;
    bool Finish(const Job& job, const Verdict& verdict) override;
    bool Retry(const Job& job, const std::string& reason) override;
    int Release(const std::string& worker) override;
    int64_t QueueDepth() override;
    TablePage Page(int mode, int skill, Period period, int64_t offset, int limit) override;
    TablePage DailyPage(int64_t day, int64_t offset, int limit) override;
    std::optional<Player> GetPlayer(const std::string& name) override;
    bool Hide(int64_t id, const std::string& reason) override;
    bool Unhide(int64_t id, const std::string& reason) override;
    std::vector<Submission> ListHidden() override;
    bool Ban(const BanTarget& target, const std::string& reason) override;
    bool Unban(const BanTarget& target, const std::string& reason) override;
    bool Takedown(int64_t id, const std::string& reason) override;
    bool ReleaseName(const std::string& name, const std::string& reason) override;
    std::vector<AdminAction> AdminLog() override;
    int PurgeRefused() override;
    Metrics GetMetrics() override;

protected:
    SqlStore(Dialect dialect, StoreOptions options);

    // Runs body in one transaction and commits it, or rolls it back and
    // rethrows.  A write transaction takes the database's write lock at
    // once (SQLite); connection and busy failures become StoreUnavailable.
    virtual void Transact(bool write, const std::function<void(Tx&)>& body) = 0;

    // Creates the tables on an empty database (unless options.create is
    // false), brings an older version's up to this one, checks the version
    // of an existing one.  The backend calls it in a transaction that no
    // other process can run at the same time.
    void CreateSchema(Tx& tx);

private:
    TimeMs Now() const { return options_.clock(); }
    bool HoldsLease(Tx& tx, const Job& job, TimeMs now, bool remove);
    bool Exists(Tx& tx, const char* kind, const std::string& name);
    void Migrate1To2(Tx& tx);
    // Each player's best of the games `where` selects (its parameters
    // first, the row limit after them), best first.
    TablePage Walk(const std::string& where, const Params& params, int64_t offset, int limit);
    void Log(Tx& tx, const char* action, const std::string& target, const std::string& reason);
    // The token hash a ban is about, empty when none.
    std::string TokenOf(Tx& tx, const BanTarget& target);
    // Serialises name claims of one token (PostgreSQL; SQLite has one
    // writer anyway).
    void LockToken(Tx& tx, const std::string& token_hash);

    const Dialect dialect_;
    const StoreOptions options_;
};

std::unique_ptr<Store> OpenSqlite(const std::string& path, StoreOptions options);
// Built when libpqxx is found (VELKARIS_STORE_POSTGRES).
std::unique_ptr<Store> OpenPostgres(const std::string& url, StoreOptions options);

}  // namespace store::detail
