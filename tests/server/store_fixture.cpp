/*
 * Runs each storage test on a database of its own, picked by the test parameter. SetUp either
 * makes a scratch folder for an SQLite file or asks the one shared PgCluster for a new database,
 * then opens the store on the resulting url_. The cluster drives initdb and pg_ctl through the
 * shell and records the outcome as a state and a problem text, from which SetUp decides whether to
 * skip, restart or fail. The helpers after it go through the store, except Sql, which opens its
 * own connection to the same database.
 */
#include "server/store_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef VELKARIS_STORE_POSTGRES
#include <pqxx/pqxx>
#endif

namespace store_test {
namespace {

namespace fs = std::filesystem;

std::string MakeScratch(const fs::path& parent, const char* what) {
    std::string pattern = (parent / (std::string("velkaris-") + what + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The last 2000 bytes at most: a 5000-byte log is returned from offset 3000. A file that cannot be
// opened gives an empty string.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// The folder of initdb and pg_ctl: $VELKARIS_PG_BIN, or Debian's
// /usr/lib/postgresql/VERSION/bin of the highest version.
std::string FindServerPrograms() {
    if (const char* bin = std::getenv("VELKARIS_PG_BIN")) {
        return fs::exists(fs::path(bin) / "initdb") && fs::exists(fs::path(bin) / "pg_ctl") ? bin : "";
    }
    std::string best;
    int best_version = -1;
    std::error_code ec;
    // With ec, a missing folder makes an empty loop instead of an exception, and best stays empty.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (!fs::exists(bin / "initdb") || !fs::exists(bin / "pg_ctl")) continue;
        // Compared as numbers, since as text "9" would beat "15".
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > best_version) {
            best_version = version;
            best = bin.string();
        }
    }
    return best;
}

// Binds to port 0 so that the system picks a free port, then reads the choice back with
// getsockname. Returns 0 when either call fails. The port is released on close, so it is not
// reserved for the caller.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

PgCluster* cluster = nullptr;

// Stops the cluster after the last test.
class PgEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PgCluster::Shutdown(); }
};
// The initializer registers the environment before main runs; googletest owns and deletes the
// object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace

PgCluster& PgCluster::Get() {
    // A cluster that failed is kept as well, so later tests report the same problem instead of
    // repeating the setup.
    if (!cluster) cluster = new PgCluster;
    return *cluster;
}

void PgCluster::Shutdown() {
    delete cluster;
    cluster = nullptr;
}

std::string PgCluster::As() const { return as_postgres_ ? "runuser -u postgres -- " : ""; }

// On failure the state becomes kFailed and problem_ gets the command with the ends of both logs,
// because the commands send their output to files.
bool PgCluster::Shell(const std::string& command, const char* doing) {
    if (std::system(command.c_str()) == 0) return true;
    state_ = State::kFailed;
    problem_ = std::string(doing) + " failed: " + command + "\n" + Tail(dir_ + "/setup.log") +
               Tail(dir_ + "/server.log");
    return false;
}

// kMissing makes the tests skip, while kFailed makes them fail. The state starts as kFailed, so
// the early returns that set only problem_ count as failures.
PgCluster::PgCluster() {
#ifndef VELKARIS_STORE_POSTGRES
    state_ = State::kMissing;
    problem_ = "PostgreSQL backend not built (libpqxx-dev was not found)";
    return;
#endif
    bin_ = FindServerPrograms();
    if (bin_.empty()) {
        state_ = State::kMissing;
        problem_ = "PostgreSQL server programs not found (initdb and pg_ctl under /usr/lib/postgresql/*/bin, "
                   "or in $VELKARIS_PG_BIN); install the postgresql package";
        return;
    }
    // Under /tmp rather than $TMPDIR: the postgres user must be able to
    // reach it, and the socket's path must stay short.
    dir_ = MakeScratch("/tmp", "pg");
    data_ = dir_ + "/data";
    if (geteuid() == 0) {
        const passwd* pg = getpwnam("postgres");
        if (!pg) {
            problem_ = "running as root, and there is no postgres user to run initdb as";
            return;
        }
        as_postgres_ = true;
        // mkdtemp leaves the folder open to its owner alone, here root; initdb and the server run
        // as postgres and must write in it.
        if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            problem_ = "cannot give " + dir_ + " to postgres";
            return;
        }
    }
    if (!Shell(As() + bin_ + "/initdb -D " + data_ + " -A trust -U postgres -E UTF8 --no-sync >" + dir_ +
                   "/setup.log 2>&1",
               "initdb")) {
        return;
    }
    // A port found free may be taken again before the server binds it:
    // then another one.
    for (int attempt = 0; attempt < 3 && state_ != State::kRunning; ++attempt) {
        port_ = FreePort();
        Start();
    }
}

// -w waits until the server is ready, so tests can connect once this returns with kRunning. port_
// is left as it is, which keeps earlier database URLs valid after a Stop.
void PgCluster::Start() {
    // Durability is of no use to a cluster that lives for one test run.
    if (Shell(As() + bin_ + "/pg_ctl -D " + data_ + " -l " + dir_ + "/server.log -w -t 60 -o '-p " +
                  std::to_string(port_) + " -k " + dir_ +
                  " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                  " -c full_page_writes=off' start >>" + dir_ + "/setup.log 2>&1",
              "pg_ctl start")) {
        state_ = State::kRunning;
    }
}

void PgCluster::Stop() {
    // Fast mode disconnects open sessions rather than waiting for them, so a store that is still
    // connected does not hold up the stop.
    if (Shell(As() + bin_ + "/pg_ctl -D " + data_ + " -m fast -w stop >>" + dir_ + "/setup.log 2>&1",
              "pg_ctl stop")) {
        state_ = State::kStopped;
    }
}

PgCluster::~PgCluster() {
    if (state_ == State::kRunning) Stop();
    // dir_ is empty when the constructor gave up before making the folder.
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string PgCluster::NewDatabase() {
    const std::string server = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/";
    const std::string name = "store_test_" + std::to_string(++databases_);
#ifdef VELKARIS_STORE_POSTGRES
    // CREATE DATABASE cannot run inside a transaction block, hence nontransaction, over a
    // connection to the existing postgres database.
    pqxx::connection admin(server + "postgres");
    // Made by the test from a counter: no value from outside goes in here.
    pqxx::nontransaction(admin).exec0("CREATE DATABASE " + name);
#endif
    return server + name;
}

void StoreTest::SetUp() {
    if (postgres()) {
        PgCluster& pg = PgCluster::Get();
        if (pg.state() == PgCluster::State::kMissing) GTEST_SKIP() << pg.problem();
        if (pg.state() == PgCluster::State::kStopped) pg.Start();  // a test stopped it and failed
        ASSERT_EQ(pg.state(), PgCluster::State::kRunning) << pg.problem();
        url_ = pg.NewDatabase();
    } else {
        scratch_ = MakeScratch(fs::temp_directory_path(), "sqlite");
        url_ = "sqlite:" + scratch_ + "/scores.db";
    }
    store_ = Open();
}

void StoreTest::TearDown() {
    // The store goes first, so that its database is closed before the folder is removed.
    store_.reset();
    if (!scratch_.empty()) {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
}

std::unique_ptr<store::Store> StoreTest::Open(store::StoreOptions options) {
    // Replaces any clock the caller set. It captures this, so a store must not outlive the
    // fixture; now_ is read at each call, so Advance also reaches stores already open.
    options.clock = [this] { return now_.load(); };
    return store::OpenStore(url_, options);
}

std::vector<std::string> StoreTest::Sql(const std::string& sql) {
    std::vector<std::string> rows;
    if (postgres()) {
#ifdef VELKARIS_STORE_POSTGRES
        pqxx::connection c(url_);
        for (const auto& row : pqxx::nontransaction(c).exec(sql)) {
            std::string line;
            for (const auto& field : row) line += (line.empty() ? "" : "|") + std::string(field.c_str());
            rows.push_back(line);
        }
#endif
        return rows;
    }
    sqlite3* db = nullptr;
    sqlite3_open((scratch_ + "/scores.db").c_str(), &db);
    char* error = nullptr;
    // The callback has to be a plain function pointer and cannot capture, so rows travels through
    // the void pointer. NULL columns come out as empty text.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            std::string line;
            for (int c = 0; c < columns; ++c) line += (c ? "|" : "") + std::string(values[c] ? values[c] : "");
            static_cast<std::vector<std::string>*>(out)->push_back(line);
            return 0;
        },
        &rows, &error);
    // Copied before sqlite3_free releases it, and thrown only after the connection is closed.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (!message.empty()) throw std::runtime_error(message);
    return rows;
}

store::SubmitResult StoreTest::Upload(const std::string& name, const std::string& token) {
    return store_->Submit({"replay " + std::to_string(++uploads_), name, token});
}

// The token comes from the lower-cased name, so "Ann" and "ANN" both use "token of ann". The claim
// may return jobs of other uploads too: only the one whose submission matches is finished, and
// Release follows under the same worker name. The checks are EXPECT because ASSERT cannot be used
// in a function that returns a value.
int64_t StoreTest::Played(const std::string& name, int64_t score, int mode, int skill, int32_t height) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const store::SubmitResult upload = Upload(name, "token of " + key);
    EXPECT_EQ(upload.outcome, store::SubmitOutcome::kAccepted) << name;
    bool finished = false;
    for (const store::Job& job : store_->Claim("fixture", 1000, 60)) {
        if (job.submission == upload.id) {
            finished = store_->Finish(job, store::Verdict::Verified(mode, skill, name, score, height));
        }
    }
    store_->Release("fixture");
    EXPECT_TRUE(finished) << name;
    return upload.id;
}

}  // namespace store_test
