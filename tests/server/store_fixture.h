// The storage tests' fixture: every test runs once against SQLite (a fresh
// file in a scratch folder) and once against PostgreSQL (a fresh database in
// a cluster of the test program's own, made at the first PostgreSQL test and
// removed at the end).  The stores' clock is the fixture's, moved by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "storage/store.h"

namespace store_test {

// A private PostgreSQL cluster: initdb into a scratch folder (as the
// postgres user when the tests run as root, as initdb refuses root), then
// pg_ctl on a free port of 127.0.0.1 with its socket in that folder.
class PgCluster {
public:
    enum class State { kRunning, kStopped, kMissing, kFailed };

    // Made on first use; stopped and removed when the test program ends.
    static PgCluster& Get();
    static void Shutdown();

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }

    // postgresql://... of a new, empty database.
    std::string NewDatabase();
    // Stop and start the server, on the same port and folder.
    void Stop();
    void Start();

    ~PgCluster();

private:
    PgCluster();
    bool Shell(const std::string& command, const char* doing);
    std::string As() const;  // the command prefix that runs a program as the cluster's owner

    State state_ = State::kFailed;
    std::string problem_;
    std::string bin_, dir_, data_;
    int port_ = 0;
    bool as_postgres_ = false;
    int databases_ = 0;
};

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool postgres() const { return GetParam() == "postgresql"; }

    // Another connection to the test's database, with the fixture's clock.
    std::unique_ptr<store::Store> Open(store::StoreOptions options = {});
    // Statements straight on the database, around the store: each row's
    // columns joined with '|'.
    std::vector<std::string> Sql(const std::string& sql);

    // An upload of its own bytes (a counter makes each one different).
    store::SubmitResult Upload(const std::string& name, const std::string& token);
    // An upload under name (with that name's token), verified at the
    // current time with this result.
    int64_t Played(const std::string& name, int64_t score, int mode = 1, int skill = 0, int32_t height = 1);

    void Advance(int64_t ms) { now_ += ms; }

    // Noon, UTC, of some day in 2027.
    static constexpr store::TimeMs kStart = 1'800'000'000'000 / 86'400'000 * 86'400'000 + 43'200'000;
    std::atomic<store::TimeMs> now_{kStart};
    std::string url_;
    std::string scratch_;
    std::unique_ptr<store::Store> store_;
    int uploads_ = 0;
};

}  // namespace store_test
