// velkaris-server work processes on PostgreSQL: a serve process without a
// verifier of its own (--workers 0) takes the uploads, separate work
// processes judge them.  A worker killed outright loses its batch only
// until its lease runs out; one told to stop hands its batch back at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#ifdef VELKARIS_STORE_POSTGRES
#include <pqxx/pqxx>
#endif

#include "server/server_harness.h"
#include "server/store_fixture.h"

namespace server_test {
namespace {

using store_test::PgCluster;

// A pair of input (thrust for frames frames) in a block after a replay's
// last: its game ended before it, so the verifier refuses it as "extra
// input", and each length is another game.
std::string ExtraInput(int frames) { return std::string{(char)(1 + (frames - 1) % 255), '\x01'}; }

class PostgresWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        PgCluster& pg = PgCluster::Get();
        if (pg.state() == PgCluster::State::kMissing) GTEST_SKIP() << pg.problem();
        if (pg.state() == PgCluster::State::kStopped) pg.Start();  // a test stopped it and failed
        ASSERT_EQ(pg.state(), PgCluster::State::kRunning) << pg.problem();
        db_ = pg.NewDatabase();
        scratch_ = ScratchFolder("workers");
        server_ = std::make_unique<Server>(db_, scratch_, std::vector<std::string>{"--workers", "0"});
    }
    void TearDown() override {
        server_.reset();
        if (!scratch_.empty()) RemoveFolder(scratch_);
    }

    // n uploads: the four good replays, then copies of one with a pair of
    // input added after its game's end, 1, 2, 3 ... frames long (each
    // another game, each refused).  Their ids.
    std::vector<long> Upload(int n, int offset = 0) {
        std::vector<long> ids;
        for (int i = 0; i < n; ++i) {
            const GoodReplay& g = GoodReplays()[i % 4];
            std::string bytes = ReplayBytes(g.file);
            if (i >= 4) bytes += ExtraInput(offset + i / 4);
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
            EXPECT_EQ(Field(verdict, "reason"), "extra input");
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
    for (const char* target : {"/api/tables/classic/easy", "/metrics"})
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
    EXPECT_EQ(Http(server_->port(), "POST", "/api/replays", other, {{"X-Velkaris-Token", "tANN"}}).status, 202);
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
        if (i >= 4) bytes += ExtraInput(i / 4);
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
    const std::string table = Http(ports[1], "GET", "/api/tables/classic/easy").body;
    EXPECT_EQ(nlohmann::json::parse(table)["entries"].size(), 2u) << table;
}

// Everything at once: two serve and two work processes, sixteen players
// uploading good games of every mode, each twice, among tampered ones of
// every kind; meanwhile one worker is killed outright (another takes its
// place, and its batch comes back when its short lease runs out) and the
// database is stopped and started again.  A client takes 503, or no answer,
// as "send the same upload again a little later".  At the end every good
// game is in its table once, every tampered one refused for its reason (at
// the upload when its header cannot be a game's), nothing accepted is lost and nothing else is in a table.
TEST_F(PostgresWorkers, EveryUploadIsJudgedOnceThroughAKilledWorkerAndADatabaseRestart) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Server other(db_, scratch_ + "/other", {"--workers", "0"});
    const int ports[] = {server_->port(), other.port()};

    struct Case {
        std::string what, bytes, player;
        int status;          // of the upload: 202 (queued) or the error's (422: refused at once, not stored)
        std::string reason;  // the verdict's reason begins so: "" for a good game
        int twin = -1;       // the same bytes as this earlier case
    };
    std::vector<Case> cases;
    auto word = [](std::string bytes, size_t at, uint32_t v) {
        std::memcpy(&bytes[at], &v, 4);
        return bytes;
    };
    auto name = [](std::string bytes, const char* n) {
        std::memset(&bytes[16], 0, 8);
        std::memcpy(&bytes[16], n, std::min<size_t>(8, std::strlen(n)));
        return bytes;
    };
    const std::string not_a_game = "not a replay: it names no game mode and skill";
    const std::string bad_name = "bad name: the name holds a character";
    for (const GoodReplay& g : GoodReplays()) {
        const std::string good = ReplayBytes(g.file);
        cases.push_back({"good " + g.file, good, g.player, 202, ""});
        cases.push_back({"good again " + g.file, good, g.player, 202, "", (int)cases.size() - 1});
        // Input added after its end makes another game, refused.  (Its
        // score edited, it would be the same game: the first of the two
        // to arrive would stand for both.)
        for (int k = 1; k <= 58; ++k)
            cases.push_back({"input +" + std::to_string(k) + " " + g.file, good + ExtraInput(k), g.player, 202,
                             "extra input"});
        cases.push_back({"input added " + g.file, good + std::string("\xff\x01", 2), g.player, 202, "extra input"});
        cases.push_back({"mode 7 " + g.file, word(good, 24, 7), g.player, 422, not_a_game});
        cases.push_back({"skill 2 " + g.file, word(good, 28, 2), g.player, 422, not_a_game});
        cases.push_back({"script in the name " + g.file, name(good, "<script>"), g.player, 422, bad_name});
        cases.push_back({"quotes in the name " + g.file, name(good, "A\"B'"), g.player, 422, bad_name});
        cases.push_back({"2 MiB " + g.file, good + std::string(2 << 20, '\0'), g.player, 413, ""});
    }
    const std::string sa = ReplayBytes("classic-easy-BO-380.rpl");
    cases.push_back({"cut short", sa.substr(0, 52 + 6), "BO", 202, "cut short"});
    cases.push_back({"header cut", sa.substr(0, 51), "BO", 422, "not a replay: shorter than a replay header"});
    cases.push_back({"empty", "", "BO", 400, ""});
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::string noise(3000, '\0');
        for (char& c : noise) c = (char)random();
        cases.push_back({"random bytes " + std::to_string(seed), noise, "BO", 422, "not a replay"});
    }
    // Tampered files sent twice as well.
    for (size_t i = 0, n = cases.size(); i < n; i += 9)
        if (cases[i].twin < 0 && !cases[i].reason.empty())
            cases.push_back({cases[i].what + " again", cases[i].bytes, cases[i].player, cases[i].status,
                             cases[i].reason, (int)i});
    // Sent in an order of their own: twins far from and near each other.
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> taken{0}, done{0};
    // Under mutex: the database's state as the test moved it, the answers
    // "try again" seen, and the answers no upload should get.
    bool stopped = false, restarting = false;
    int unavailable = 0;
    std::vector<std::string> wrong;
    std::vector<Reply> replies(cases.size());
    // The uploads from here on start while the database is down.
    const size_t gate = cases.size() * 2 / 3;
    const auto deadline = Clock::now() + std::chrono::seconds(40);

    auto client = [&](int c) {
        for (size_t n = taken++; n < cases.size(); n = taken++) {
            if (n >= gate) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait_until(lock, deadline, [&] { return stopped; });
            }
            const Case& k = cases[order[n]];
            Reply r;
            int backoff_ms = 20;
            for (int attempt = 0;; ++attempt) {
                r = Http(ports[(c + attempt) % 2], "POST", "/api/replays", k.bytes,
                         {{"X-Velkaris-Token", "t" + k.player}});
                if (r.status != 503 && r.status != 0) break;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!restarting)
                        wrong.push_back(k.what + ": " + std::to_string(r.status) + " with the database up: " + r.body);
                    ++unavailable;
                }
                changed.notify_all();
                if (Clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
                backoff_ms = std::min(backoff_ms * 2, 200);
            }
            replies[order[n]] = r;
            ++done;
            changed.notify_all();
        }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) clients.emplace_back(client, c);

    // A worker killed in the middle of its batch; another in its place.
    // True as soon as the condition holds (it is not asked again: what a
    // worker holds changes from one moment to the next), false at the
    // deadline.
    auto wait_for = [&](const std::function<bool()>& condition) {
        for (;;) {
            if (condition()) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // The workers start once a quarter of the uploads are in: their first
    // claims then take whole batches, so the worker to be killed surely
    // holds several replays at once however slowly the uploads arrive.
    EXPECT_TRUE(wait_for([&] { return done >= cases.size() / 4; }));
    // A large batch: it still holds several when it is killed, however
    // fast it plays them.
    auto a = Worker("a.log", {"--batch", "16", "--lease", "3"});
    auto b = Worker("b.log", {"--batch", "4", "--lease", "3"});
    // The replays it holds, as the database has them.
    char host[256] = "host";
    gethostname(host, sizeof host - 1);
    const std::string a_name = std::string(host) + ":" + std::to_string(a->pid());
    auto held_by_a = [&] {
        std::set<long> held;
#ifdef VELKARIS_STORE_POSTGRES
        pqxx::connection db(db_);
        pqxx::nontransaction tx(db);
        for (const auto& row : tx.exec_params("SELECT submission_id FROM verify_job WHERE state = 'running' AND worker = $1",
                                              a_name))
            held.insert(row[0].as<long>());
#endif
        return held;
    };
    EXPECT_TRUE(wait_for([&] {
        return done >= cases.size() / 4 && a->Log().find("\"event\":\"job\"") != std::string::npos &&
               held_by_a().size() >= 2;
    })) << a->Log();
    a->Signal(SIGKILL);
    EXPECT_NE(a->Wait(10), -1);
    const std::set<long> lost_with_a = held_by_a();
    EXPECT_FALSE(lost_with_a.empty());
    auto c = Worker("c.log", {"--batch", "8", "--lease", "3"});

    // The database stopped while uploads are on their way, and started
    // again once clients have been told to come back later.
    EXPECT_TRUE(wait_for([&] { return taken >= cases.size() / 2; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        restarting = true;
    }
    PgCluster::Get().Stop();
    ASSERT_EQ(PgCluster::Get().state(), PgCluster::State::kStopped) << PgCluster::Get().problem();
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_until(lock, deadline, [&] { return unavailable >= 16; })) << unavailable;
    }
    PgCluster::Get().Start();
    for (std::thread& t : clients) t.join();
    ASSERT_EQ(PgCluster::Get().state(), PgCluster::State::kRunning) << PgCluster::Get().problem();
    for (const std::string& w : wrong) ADD_FAILURE() << w;

    // Each upload got its answer; accepted ones an id (a twin its first's).
    std::map<long, size_t> accepted;  // id -> case
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        const Reply& r = replies[i];
        SCOPED_TRACE(k.what + ": " + r.body);
        if (k.status >= 400) {
            EXPECT_EQ(r.status, k.status);
            EXPECT_FALSE(Field(r.body, "error").empty());
            continue;
        }
        // A twin, or an upload sent again after its answer was lost, finds
        // the first one: 202 while queued, 200 once judged.
        ASSERT_TRUE(r.status == 202 || (r.status == 200 && Field(r.body, "duplicate") == "true")) << r.status;
        const long id = std::stol(Field(r.body, "id"));
        if (k.twin >= 0) {
            EXPECT_EQ(Field(replies[k.twin].body, "id"), std::to_string(id));
        } else {
            EXPECT_TRUE(accepted.emplace(id, i).second) << "id " << id << " given twice";
        }
    }
    // None lost: every accepted upload judged, as it should be, and alike
    // on both servers.
    for (const auto& [id, i] : accepted) {
        const Case& k = cases[i];
        const std::string verdict = AwaitVerdict(ports[id % 2], id, std::max(1.0, std::chrono::duration<double>(deadline + std::chrono::seconds(15) - Clock::now()).count()));
        SCOPED_TRACE(k.what + ": " + verdict);
        EXPECT_EQ(Field(verdict, "status"), k.reason.empty() ? "verified" : "refused");
        if (!k.reason.empty()) {
            EXPECT_EQ(Field(verdict, "reason").rfind(k.reason, 0), 0u);
        }
        EXPECT_EQ(Http(ports[(id + 1) % 2], "GET", "/api/replays/" + std::to_string(id)).body, verdict);
    }
    // The tables hold the good games, each once, and nothing else.
    for (const char* mode : {"classic", "arcade", "adrenaline"}) {
        for (const char* skill : {"easy", "hard"}) {
            std::multiset<long> expected, listed;
            for (const auto& [id, i] : accepted) {
                if (!cases[i].reason.empty()) continue;
                for (const GoodReplay& g : GoodReplays())
                    if (cases[i].bytes == ReplayBytes(g.file) && g.mode == mode && g.skill == skill) expected.insert(id);
            }
            const Reply r = Http(ports[0], "GET", std::string("/api/tables/") + mode + "/" + skill);
            ASSERT_EQ(r.status, 200) << r.body;
            const nlohmann::json table = nlohmann::json::parse(r.body);
            for (const auto& e : table["entries"]) listed.insert(e["id"].get<long>());
            EXPECT_EQ(listed, expected) << mode << " " << skill << ": " << r.body;
        }
    }
    EXPECT_EQ(Metric("velkaris_queue_depth"), "0");
    // What the killed worker held was judged again by another, once its
    // lease ran out.
    std::set<long> judged_again;
    for (Process* w : {b.get(), c.get()}) {
        std::istringstream log(w->Log());
        for (std::string line; std::getline(log, line);) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("event", "") == "job" && j.value("attempt", 0) >= 2)
                judged_again.insert(j.value("replay", 0L));
        }
    }
    for (long id : lost_with_a) EXPECT_EQ(judged_again.count(id), 1u) << "replay " << id;
    RecordProperty("seconds", std::to_string(std::chrono::duration<double>(Clock::now() - t0).count()));
    std::printf("%zu uploads, %zu accepted, %d answers to try again, %.1f s\n", cases.size(), accepted.size(),
                unavailable, std::chrono::duration<double>(Clock::now() - t0).count());
}

}  // namespace
}  // namespace server_test
