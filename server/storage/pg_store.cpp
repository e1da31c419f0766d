// The PostgreSQL backend, for several server machines sharing one database.
// Transactions are READ COMMITTED; the job claim takes its rows with
// FOR UPDATE SKIP LOCKED, the name claim and the duplicate check rely on
// unique keys (ON CONFLICT waits for a concurrent insert of the same key).
// A lost connection is dropped and made again on the next call.
#include <pqxx/pqxx>

#include <map>

#include "sql_store.h"

namespace store::detail {
namespace {

// The schema is created under this advisory lock, so that several servers
// starting together on an empty database do not create it at the same time.
constexpr int64_t kSchemaLock = 0x56656c6b61726973 & 0x7fffffffffffffff;  // "Velkaris"

// SQL states after which the same call may well succeed later: the
// connection's (08), the server going away or starting (57P0x), and the
// conflicts between transactions that PostgreSQL resolves by cancelling one
// (40001, 40P01).
bool Transient(const std::string& state) {
    return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0 || state == "53300" ||
           state == "40001" || state == "40P01";
}

std::string HexBytea(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

constexpr pqxx::oid kByteaOid = 17;

class PgStore final : public SqlStore {
public:
    PgStore(std::string url, StoreOptions options)
        : SqlStore(Dialect::kPostgres, std::move(options)), url_(std::move(url)) {
        Transact(true, [this](Tx& tx) {
            tx.Exec("SELECT pg_advisory_xact_lock($1)", {kSchemaLock});
            CreateSchema(tx);
        });
    }

private:
    class PgTx final : public Tx {
    public:
        PgTx(PgStore& store, pqxx::work& work) : store_(store), work_(work) {}

        Rows Exec(const std::string& sql, const Params& params) override {
            auto& name = store_.prepared_[sql];
            if (name.empty()) {
                name = "s" + std::to_string(store_.prepared_.size());
                store_.connection_->prepare(name, sql);
            }
            // Every value goes as text: numbers in decimal, bytes in
            // bytea's hex form; the types come from the prepared statement.
            std::vector<std::string> text(params.size());
            std::vector<const char*> values(params.size(), nullptr);
            for (std::size_t i = 0; i < params.size(); ++i) {
                const Param& p = params[i];
                if (std::holds_alternative<std::nullptr_t>(p)) continue;
                if (const auto* n = std::get_if<int64_t>(&p)) text[i] = std::to_string(*n);
                else if (const auto* s = std::get_if<std::string>(&p)) text[i] = *s;
                else text[i] = HexBytea(*std::get<Blob>(p).bytes);
                values[i] = text[i].c_str();
            }
            const pqxx::result result = work_.exec_prepared(name, pqxx::prepare::make_dynamic_params(values));
            Rows rows;
            rows.reserve(result.size());
            for (const auto& r : result) {
                Row row;
                for (const auto& field : r) {
                    if (field.is_null()) row.emplace_back();
                    else if (field.type() == kByteaOid) row.emplace_back(pqxx::binarystring(field).str());
                    else row.emplace_back(std::string(field.c_str(), field.size()));
                }
                rows.push_back(std::move(row));
            }
            return rows;
        }

        void Run(const std::string& sql) override { work_.exec0(sql); }

    private:
        PgStore& store_;
        pqxx::work& work_;
    };

    void Connect() {
        if (connection_) return;
        prepared_.clear();
        connection_ = std::make_unique<pqxx::connection>(url_);
        // "relation already exists, skipping" and the like, on stderr
        // otherwise.
        pqxx::nontransaction(*connection_).exec0("SET client_min_messages = warning");
    }

    void Transact(bool, const std::function<void(Tx&)>& body) override {
        try {
            Connect();
            pqxx::work work(*connection_);
            PgTx tx(*this, work);
            body(tx);
            work.commit();
        } catch (const pqxx::broken_connection& e) {
            connection_.reset();
            throw StoreUnavailable(std::string("postgresql: ") + e.what());
        } catch (const pqxx::in_doubt_error& e) {
            // The commit may or may not have happened: every write here can
            // be made again safely (an upload again is a duplicate).
            connection_.reset();
            throw StoreUnavailable(std::string("postgresql: ") + e.what());
        } catch (const pqxx::sql_error& e) {
            if (Transient(e.sqlstate())) {
                if (e.sqlstate().rfind("40", 0) != 0) connection_.reset();
                throw StoreUnavailable(std::string("postgresql: ") + e.what());
            }
            throw StoreError(std::string("postgresql: ") + e.what());
        } catch (const pqxx::failure& e) {
            // Anything else of libpq's (a connection found dead half-way
            // through a result, say): start again with a new connection.
            connection_.reset();
            throw StoreUnavailable(std::string("postgresql: ") + e.what());
        }
    }

    const std::string url_;
    std::unique_ptr<pqxx::connection> connection_;
    std::map<std::string, std::string> prepared_;  // statement text -> name on this connection
};

}  // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& url, StoreOptions options) {
    return std::make_unique<PgStore>(url, std::move(options));
}

}  // namespace store::detail
