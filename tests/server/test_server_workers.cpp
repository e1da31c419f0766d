// velkaris-server work processes on PostgreSQL: a serve process without a
// verifier of its own (--workers 0) takes the uploads, separate work
// processes judge them.  A worker killed outright loses its batch only
// until its lease runs out; one told to stop hands its batch back at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/server_harness.h"
#include "server/store_fixture.h"

namespace server_test {
namespace {

using store_test::PgCluster;

class PostgresWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        PgCluster& pg = PgCluster::Get();
        if (pg.state() == PgCluster::State::kMissing) GTEST_SKIP() << pg.problem();
        ASSERT_EQ(pg.state(), PgCluster::State::kRunning) << pg.problem();
        db_ = pg.NewDatabase();
        scratch_ = ScratchFolder("workers");
        server_ = std::make_unique<Server>(db_, scratch_, std::vector<std::string>{"--workers", "0"});
    }
    void TearDown() override {
        server_.reset();
        if (!scratch_.empty()) RemoveFolder(scratch_);
    }

    // n uploads: the four good replays, then copies of one whose score is
    // raised by 1, 2, 3 ... (each other bytes, each refused).  Their ids.
    std::vector<long> Upload(int n, int offset = 0) {
        std::vector<long> ids;
        for (int i = 0; i < n; ++i) {
            const GoodReplay& g = GoodReplays()[i % 4];
            std::string bytes = ReplayBytes(g.file);
            if (i >= 4) {
                const uint32_t score = (uint32_t)(g.score + offset + i);
                std::memcpy(&bytes[8], &score, 4);
            }
            const Reply r = Http(server_->port(), "POST", "/api/replays", bytes, {{"X-Velkaris-Token", "t" + g.player}});
            EXPECT_EQ(r.status, 202) << r.body;
            ids.push_back(std::stol(Field(r.body, "id")));
        }
        return ids;
    }

    std::unique_ptr<Process> Worker(const std::string& log, std::vector<std::string> extra) {
        std::vector<std::string> args{"work", "--db", db_, "--data", VELKARIS_RUN_DIR, "--poll-ms", "50"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(args, scratch_ + "/" + log);
    }

    std::string Metric(const std::string& name) {
        const std::string body = Http(server_->port(), "GET", "/metrics").body;
        const size_t at = body.find("\n" + name + " ");
        return at == std::string::npos ? "" : body.substr(at + name.size() + 2, body.find('\n', at + 1) - at - name.size() - 2);
    }

    std::string db_, scratch_;
    std::unique_ptr<Server> server_;
};

TEST_F(PostgresWorkers, AKilledWorkersBatchIsJudgedByAnotherAfterItsLease) {
    const std::vector<long> ids = Upload(60);
    auto first = Worker("first.log", {"--batch", "60", "--lease", "4"});
    ASSERT_TRUE(first->WaitFor("\"event\":\"job\"", 30)) << first->Log();
    first->Signal(SIGKILL);
    first->Wait(10);
    ASSERT_NE(Metric("velkaris_queue_depth"), "0");

    auto second = Worker("second.log", {"--batch", "10", "--lease", "30"});
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string verdict = AwaitVerdict(server_->port(), ids[i], 60);
        SCOPED_TRACE(verdict);
        if (i < 4) {
            EXPECT_EQ(Field(verdict, "status"), "verified");
        } else {
            EXPECT_EQ(Field(verdict, "status"), "refused");
            EXPECT_EQ(Field(verdict, "reason"), "score differs");
        }
    }
    // The jobs the first worker held came back as second attempts.
    EXPECT_NE(second->Log().find("\"attempt\":2"), std::string::npos);
    EXPECT_EQ(Metric("velkaris_queue_depth"), "0");
    EXPECT_EQ(Metric("velkaris_replays_verified"), "4");

    second->Signal(SIGTERM);
    const int status = second->Wait(20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PostgresWorkers, AStoppedWorkerHandsItsBatchBackAtOnce) {
    const std::vector<long> ids = Upload(60);
    auto first = Worker("first.log", {"--batch", "60", "--lease", "600"});
    ASSERT_TRUE(first->WaitFor("\"event\":\"job\"", 30)) << first->Log();
    first->Signal(SIGTERM);
    const int status = first->Wait(20);
    ASSERT_TRUE(WIFEXITED(status)) << first->Log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(first->Log().find("\"event\":\"worker stopped\""), std::string::npos);
    EXPECT_EQ(first->Log().find("\"released\":0"), std::string::npos) << first->Log();
    // Without waiting for the ten-minute lease, another worker finishes them.
    auto second = Worker("second.log", {"--batch", "60"});
    for (long id : ids) EXPECT_NE(Field(AwaitVerdict(server_->port(), id, 30), "status"), "queued") << id;
}

// A worker waiting out a long polling interval is woken by the upload
// (LISTEN/NOTIFY), on whichever serve process it came in.
TEST_F(PostgresWorkers, AnUploadWakesAWaitingWorker) {
    auto worker = Worker("worker.log", {"--poll-ms", "60000"});
    ASSERT_TRUE(worker->WaitFor("\"event\":\"worker started\"", 30));
    // Its first claim found nothing; it is waiting now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<long> ids = Upload(1);
    EXPECT_EQ(Field(AwaitVerdict(server_->port(), ids[0], 30), "status"), "verified");
}

// While the database is down the API says so with 503 (the site's files
// still come), and answers again once it is back, without a restart.
TEST_F(PostgresWorkers, TheApiAnswers503WhileTheDatabaseIsDown) {
    const std::vector<long> ids = Upload(1);
    const std::string replay = "/api/replays/" + std::to_string(ids[0]);
    PgCluster::Get().Stop();
    std::string other = ReplayBytes(GoodReplays()[1].file);
    const Reply upload = Http(server_->port(), "POST", "/api/replays", other, {{"X-Velkaris-Token", "t"}});
    EXPECT_EQ(upload.status, 503) << upload.body;
    EXPECT_FALSE(Field(upload.body, "error").empty());
    for (const char* target : {"/api/tables/classic/hard", "/metrics"})
        EXPECT_EQ(Http(server_->port(), "GET", target).status, 503) << target;
    EXPECT_EQ(Http(server_->port(), "GET", replay).status, 503);
    EXPECT_EQ(Http(server_->port(), "GET", "/").status, 200);
    PgCluster::Get().Start();
    ASSERT_EQ(PgCluster::Get().state(), PgCluster::State::kRunning) << PgCluster::Get().problem();
    // A connection found broken is made again at the next request.
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = Http(server_->port(), "GET", replay).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Http(server_->port(), "POST", "/api/replays", other, {{"X-Velkaris-Token", "tHZZPSJ"}}).status, 202);
}

// The whole arrangement on several machines, here on one: two serve
// processes take uploads in turn, two work processes judge them.
TEST_F(PostgresWorkers, TwoServersAndTwoWorkersJudgeEveryUploadOnce) {
    Server other(db_, scratch_ + "/other", {"--workers", "0"});
    const int ports[] = {server_->port(), other.port()};
    auto a = Worker("a.log", {"--batch", "8"});
    auto b = Worker("b.log", {"--batch", "8"});
    std::vector<long> ids;
    for (int i = 0; i < 300; ++i) {
        const GoodReplay& g = GoodReplays()[i % 4];
        std::string bytes = ReplayBytes(g.file);
        if (i >= 4) {
            const uint32_t score = (uint32_t)(g.score + i);
            std::memcpy(&bytes[8], &score, 4);
        }
        const Reply r = Http(ports[i % 2], "POST", "/api/replays", bytes, {{"X-Velkaris-Token", "t" + g.player}});
        ASSERT_EQ(r.status, 202) << r.body;
        ids.push_back(std::stol(Field(r.body, "id")));
    }
    // The two servers answer alike for every upload, whichever stored it.
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string verdict = AwaitVerdict(ports[i % 2], ids[i], 60);
        ASSERT_EQ(Field(verdict, "status"), i < 4 ? "verified" : "refused") << verdict;
        ASSERT_EQ(Http(ports[(i + 1) % 2], "GET", "/api/replays/" + std::to_string(ids[i])).body, verdict);
    }
    // Each job judged once (no lease ran out), and both workers took part.
    size_t judged = 0;
    for (Process* w : {a.get(), b.get()}) {
        const std::string log = w->Log();
        size_t n = 0;
        for (size_t at = log.find("\"event\":\"job\""); at != std::string::npos; at = log.find("\"event\":\"job\"", at + 1)) ++n;
        EXPECT_GT(n, 0u);
        judged += n;
    }
    EXPECT_EQ(judged, ids.size());
    const std::string table = Http(ports[1], "GET", "/api/tables/classic/hard").body;
    EXPECT_EQ(nlohmann::json::parse(table)["entries"].size(), 2u) << table;
}

}  // namespace
}  // namespace server_test
