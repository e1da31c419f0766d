// The SQLite backend: one file on one machine.  WAL, so that readers never
// wait for the writer; every write transaction starts with BEGIN IMMEDIATE,
// so that it takes the one write lock before reading anything and never
// fails half-way on a lock another connection took meanwhile; and a busy
// timeout above 0, so that a writer waits for the lock instead of failing
// at once (0 would turn the wait off).
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <map>

#include "sql_store.h"

namespace store::detail {
namespace {

bool Unavailable(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void Fail(sqlite3* db, int code, const char* doing) {
    const std::string what = std::string("sqlite ") + doing + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    if (Unavailable(code)) throw StoreUnavailable(what);
    throw StoreError(what);
}

// $1, $2 ... as SQLite's own numbered parameters ?1, ?2 ...
std::string Numbered(std::string sql) {
    for (char& c : sql) {
        if (c == '$') c = '?';
    }
    return sql;
}

class SqliteStore final : public SqlStore, private Tx {
public:
    SqliteStore(const std::string& path, StoreOptions options) : SqlStore(Dialect::kSqlite, options) {
        const int opened =
            sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                            nullptr);
        if (opened != SQLITE_OK) {
            const std::string what = std::string("sqlite open ") + path + ": " +
                                     (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened));
            sqlite3_close(db_);
            throw StoreUnavailable(what);
        }
        try {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, options.busy_timeout_ms > 0 ? options.busy_timeout_ms : 1);
            // journal_mode answers with a row: stepped through Exec.
            if (WalMode(options.busy_timeout_ms) != "wal") {
                throw StoreError("sqlite: " + path + " cannot be put in WAL mode");
            }
            Run("PRAGMA synchronous = FULL");  // a submission is on disk when Submit returns
            Run("PRAGMA foreign_keys = ON");
            Transact(true, [this](Tx& tx) { CreateSchema(tx); });
        } catch (...) {
            Close();
            throw;
        }
    }

    ~SqliteStore() override { Close(); }

private:
    // Puts the file in WAL mode.  On a new file this needs the only lock on
    // it, and connections opening it at the same moment each hold a shared
    // one while they ask: SQLite answers "database is locked" at once rather
    // than wait in its busy handler, since waiting could never end.  So the
    // switch is tried again, for as long as the busy timeout.
    std::string WalMode(int timeout_ms) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 1);
        for (int attempt = 0;; ++attempt) {
            try {
                return Text(Exec("PRAGMA journal_mode = WAL", {}).at(0), 0);
            } catch (const StoreUnavailable&) {
                if (std::chrono::steady_clock::now() >= give_up) throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 8));
        }
    }

    void Close() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    void Transact(bool write, const std::function<void(Tx&)>& body) override {
        Run(write ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            body(*this);
            Run("COMMIT");
        } catch (...) {
            // Rolls back unless SQLite already did (on some I/O errors).
            if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void Run(const std::string& sql) override {
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(db_, rc, "statement");
    }

    Rows Exec(const std::string& sql, const Params& params) override {
        sqlite3_stmt*& statement = statements_[sql];
        if (!statement) {
            const std::string numbered = Numbered(sql);
            const int rc = sqlite3_prepare_v2(db_, numbered.c_str(), -1, &statement, nullptr);
            if (rc != SQLITE_OK) {
                statements_.erase(sql);
                Fail(db_, rc, "prepare");
            }
        }
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{statement};
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            const Param& p = params[i];
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(p)) {
                rc = sqlite3_bind_null(statement, index);
            } else if (const auto* n = std::get_if<int64_t>(&p)) {
                rc = sqlite3_bind_int64(statement, index, *n);
            } else if (const auto* s = std::get_if<std::string>(&p)) {
                rc = sqlite3_bind_text64(statement, index, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                const std::string& b = *std::get<Blob>(p).bytes;
                rc = sqlite3_bind_blob64(statement, index, b.data(), b.size(), SQLITE_STATIC);
            }
            if (rc != SQLITE_OK) Fail(db_, rc, "bind");
        }
        Rows rows;
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Fail(db_, rc, "step");
            Row row;
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_NULL:
                        row.emplace_back();
                        break;
                    case SQLITE_INTEGER:
                        row.emplace_back(std::to_string(sqlite3_column_int64(statement, c)));
                        break;
                    default: {
                        const void* data = sqlite3_column_blob(statement, c);
                        const int size = sqlite3_column_bytes(statement, c);
                        row.emplace_back(std::string(static_cast<const char*>(data), data ? size : 0));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path, StoreOptions options) {
    return std::make_unique<SqliteStore>(path, std::move(options));
}

}  // namespace store::detail
