#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "server/store_fixture.h"

namespace store_test {
namespace {

using store::Job;
using store::Period;
using store::Status;
using store::SubmitOutcome;
using store::Verdict;

constexpr int64_t kSecond = 1000;
constexpr int64_t kDay = 86'400 * kSecond;

// (name, score) of each entry, in rank order.
std::vector<std::pair<std::string, int64_t>> Ranking(const std::vector<store::TableEntry>& table) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].rank, static_cast<int>(i) + 1);
        out.emplace_back(table[i].name, table[i].score);
    }
    return out;
}

std::vector<int64_t> Submissions(const std::vector<Job>& jobs) {
    std::vector<int64_t> ids;
    for (const Job& j : jobs) ids.push_back(j.submission);
    return ids;
}

TEST_P(StoreTest, TheSameBytesAgainGiveTheFirstIdAndNoSecondJob) {
    // Every byte value, a NUL among them, goes in and out unchanged.
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i);
    const auto first = store_->Submit({bytes, "Ann", "ann's token"});
    ASSERT_EQ(first.outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Submit({bytes, "Ann", "ann's token"}).id, first.id);
    // Whoever sends them, and with a name that is not theirs or no token.
    const auto again = store_->Submit({bytes, "Bo", ""});
    EXPECT_EQ(again.outcome, SubmitOutcome::kDuplicate);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(store_->QueueDepth(), 1);

    const auto other = store_->Submit({bytes + '\0', "Ann", "ann's token"});
    ASSERT_EQ(other.outcome, SubmitOutcome::kAccepted);
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(store_->GetFile(first.id), bytes);
    EXPECT_EQ(store_->GetFile(other.id), bytes + '\0');
    EXPECT_EQ(store_->GetFile(other.id + 1), std::nullopt);
    EXPECT_EQ(store_->QueueDepth(), 2);

    const auto got = store_->Get(first.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, Status::kQueued);
    EXPECT_EQ(got->name, "Ann");
    EXPECT_EQ(got->submitted_at, kStart);
    EXPECT_EQ(got->verified_at, 0);
    EXPECT_FALSE(store_->Get(other.id + 1));

    // A new connection finds them: Submit had committed.
    EXPECT_EQ(Open()->Submit({bytes, "Ann", "ann's token"}).id, first.id);
}

TEST_P(StoreTest, FilesUpToTheLimitAreKeptWhole) {
    std::string big(store::kMaxFileBytes, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const auto r = store_->Submit({big, "Ann", "t"});
    ASSERT_EQ(r.outcome, SubmitOutcome::kAccepted);
    EXPECT_TRUE(store_->GetFile(r.id) == big);
    // The SHA-256 of the bytes as given (a known value: of "abc").
    const auto abc = store_->Submit({"abc", "Ann", "t"});
    EXPECT_EQ(store_->Get(abc.id)->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_THROW(store_->Submit({big + 'x', "Ann", "t"}), std::invalid_argument);
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, NamesArePrintableAscii) {
    const std::string longest(store::kMaxNameBytes, '~');
    EXPECT_EQ(store_->Submit({"a", " !09AZaz~", "t"}).outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Submit({"b", longest, "t"}).outcome, SubmitOutcome::kAccepted);
    for (const std::string& name : {std::string(), longest + "~", std::string("A\0B", 3), std::string("Ann\n"),
                                   std::string("\xc3\x85sa"), std::string("\x7f")}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(store_->Submit({"c", name, "t"}), std::invalid_argument);
    }
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, ClaimsHandOutDueJobsOnceAndTakeBackLapsedLeases) {
    const int64_t a = Upload("Ann", "t").id;
    Advance(1);
    const int64_t b = Upload("Ann", "t").id;
    Advance(1);
    const int64_t c = Upload("Ann", "t").id;

    const std::vector<Job> first = store_->Claim("w1", 2, 30);
    EXPECT_EQ(Submissions(first), (std::vector<int64_t>{a, b}));  // the oldest first
    for (const Job& j : first) {
        EXPECT_EQ(j.attempt, 1);
        EXPECT_EQ(j.worker, "w1");
        EXPECT_EQ(j.lease_until, now_ + 30 * kSecond);
    }
    Advance(kSecond);
    EXPECT_EQ(Submissions(store_->Claim("w2", 5, 30)), (std::vector<int64_t>{c}));
    EXPECT_TRUE(store_->Claim("w2", 5, 30).empty());
    EXPECT_EQ(store_->QueueDepth(), 3);

    // w1's lease runs out at exactly 30 s: w2 takes its jobs over.
    Advance(29 * kSecond - 1);
    EXPECT_TRUE(store_->Claim("w2", 5, 30).empty());
    Advance(1);
    const std::vector<Job> taken = store_->Claim("w2", 5, 30);
    EXPECT_EQ(Submissions(taken), (std::vector<int64_t>{a, b}));
    for (const Job& j : taken) EXPECT_EQ(j.attempt, 2);

    // w1 has lost them: its verdict and its retry are turned down.
    EXPECT_FALSE(store_->Finish(first[0], Verdict::Verified(1, 0, "Ann", 10, 1)));
    EXPECT_FALSE(store_->Retry(first[1], "slow"));
    EXPECT_TRUE(store_->Finish(taken[0], Verdict::Refused("bad replay")));
    EXPECT_EQ(store_->Get(a)->status, Status::kRefused);
    EXPECT_EQ(store_->Get(a)->reason, "bad replay");
    // A job is finished once only.
    EXPECT_FALSE(store_->Finish(taken[0], Verdict::Verified(1, 0, "Ann", 10, 1)));
    EXPECT_EQ(store_->QueueDepth(), 2);

    // A lapsed lease nobody took over is lost all the same.
    Advance(30 * kSecond);
    EXPECT_FALSE(store_->Finish(taken[1], Verdict::Verified(1, 0, "Ann", 10, 1)));
    EXPECT_EQ(store_->Get(b)->status, Status::kQueued);
}

TEST_P(StoreTest, ConcurrentWorkersNeverGetTheSameJob) {
    constexpr int kJobs = 60, kWorkers = 4;
    std::set<int64_t> uploaded;
    for (int i = 0; i < kJobs; ++i) uploaded.insert(Upload("Ann", "t").id);

    std::vector<std::vector<Job>> claimed(kWorkers);
    std::vector<std::string> errors(kWorkers);
    std::vector<std::unique_ptr<store::Store>> stores;
    for (int w = 0; w < kWorkers; ++w) stores.push_back(Open());
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            try {
                for (;;) {
                    const std::vector<Job> jobs = stores[w]->Claim("w" + std::to_string(w), 3, 60);
                    if (jobs.empty()) break;
                    claimed[w].insert(claimed[w].end(), jobs.begin(), jobs.end());
                }
            } catch (const std::exception& e) {
                errors[w] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::multiset<int64_t> got;
    std::set<int64_t> job_ids;
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(errors[w], "") << "worker " << w;
        for (const Job& j : claimed[w]) {
            got.insert(j.submission);
            job_ids.insert(j.id);
        }
    }
    EXPECT_EQ(got, std::multiset<int64_t>(uploaded.begin(), uploaded.end()));
    EXPECT_EQ(job_ids.size(), static_cast<std::size_t>(kJobs));
}

TEST_P(StoreTest, ConcurrentUploadsUnderANewNameLeaveItToOneToken) {
    // Four servers upload at once under a name nobody holds yet, two with
    // one token and two with another: one token gets it, and every upload
    // with the other is refused.
    constexpr int kServers = 4, kEach = 10;
    std::vector<std::vector<store::SubmitResult>> results(kServers);
    std::vector<std::string> errors(kServers);
    std::vector<std::unique_ptr<store::Store>> stores;
    for (int i = 0; i < kServers; ++i) stores.push_back(Open());
    std::vector<std::thread> threads;
    for (int i = 0; i < kServers; ++i) {
        threads.emplace_back([&, i] {
            try {
                for (int n = 0; n < kEach; ++n) {
                    const std::string bytes = "server " + std::to_string(i) + " upload " + std::to_string(n);
                    results[i].push_back(stores[i]->Submit({bytes, "Yan", "token " + std::to_string(i % 2)}));
                }
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::map<int, std::map<SubmitOutcome, int>> by_token;  // token -> outcome -> uploads
    std::set<int64_t> ids;
    for (int i = 0; i < kServers; ++i) {
        EXPECT_EQ(errors[i], "") << "server " << i;
        for (const store::SubmitResult& r : results[i]) {
            ++by_token[i % 2][r.outcome];
            if (r.outcome == SubmitOutcome::kAccepted) ids.insert(r.id);
        }
    }
    const std::map<SubmitOutcome, int> accepted{{SubmitOutcome::kAccepted, 2 * kEach}};
    const std::map<SubmitOutcome, int> taken{{SubmitOutcome::kNameTaken, 2 * kEach}};
    EXPECT_TRUE((by_token[0] == accepted && by_token[1] == taken) ||
                (by_token[0] == taken && by_token[1] == accepted));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kEach));
    EXPECT_EQ(store_->QueueDepth(), 2 * kEach);
}

TEST_P(StoreTest, RetriesWaitLongerEachTimeThenGiveUp) {
    store::StoreOptions options;
    options.max_attempts = 4;
    options.retry_base_ms = 10 * kSecond;
    store_ = Open(options);
    const int64_t id = Upload("Ann", "t").id;

    // Waits of 10, 20 and 40 s after attempts 1 to 3; the 4th is the last.
    Job job = store_->Claim("w", 1, 60).at(0);
    for (const int64_t wait : {10 * kSecond, 20 * kSecond, 40 * kSecond}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(store_->Retry(job, "verifier crashed"));
        EXPECT_EQ(store_->Get(id)->status, Status::kQueued);
        Advance(wait - 1);
        EXPECT_TRUE(store_->Claim("w", 1, 60).empty());
        Advance(1);
        const std::vector<Job> again = store_->Claim("w", 1, 60);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].attempt, job.attempt + 1);
        job = again[0];
    }
    EXPECT_TRUE(store_->Retry(job, "verifier crashed"));
    const auto given_up = store_->Get(id);
    EXPECT_EQ(given_up->status, Status::kRefused);
    EXPECT_EQ(given_up->reason, "gave up: verifier crashed");
    EXPECT_EQ(store_->QueueDepth(), 0);
    Advance(kDay);
    EXPECT_TRUE(store_->Claim("w", 1, 60).empty());
}

TEST_P(StoreTest, AJobWhoseWorkersKeepVanishingIsGivenUp) {
    store::StoreOptions options;
    options.max_attempts = 2;
    store_ = Open(options);
    const int64_t id = Upload("Ann", "t").id;
    ASSERT_EQ(store_->Claim("w1", 1, 10).size(), 1u);
    Advance(10 * kSecond);
    ASSERT_EQ(store_->Claim("w2", 1, 10).size(), 1u);
    Advance(10 * kSecond);
    EXPECT_TRUE(store_->Claim("w3", 1, 10).empty());
    EXPECT_EQ(store_->Get(id)->reason, "gave up: lease expired");
    EXPECT_EQ(store_->QueueDepth(), 0);
}

TEST_P(StoreTest, AStoppingWorkersJobsGoBackAtOnceAndUncounted) {
    const int64_t a = Upload("Ann", "t").id;
    const int64_t b = Upload("Ann", "t").id;
    const int64_t c = Upload("Ann", "t").id;
    const std::vector<Job> mine = store_->Claim("stopping", 2, 600);
    const std::vector<Job> other = store_->Claim("other", 1, 600);
    EXPECT_EQ(store_->Release("stopping"), 2);
    EXPECT_EQ(store_->Release("stopping"), 0);
    const std::vector<Job> again = store_->Claim("next", 5, 600);
    EXPECT_EQ(Submissions(again), (std::vector<int64_t>{a, b}));
    for (const Job& j : again) EXPECT_EQ(j.attempt, 1);
    EXPECT_FALSE(store_->Finish(mine[0], Verdict::Refused("x")));
    EXPECT_TRUE(store_->Finish(other.at(0), Verdict::Refused("x")));
    EXPECT_EQ(store_->Get(c)->status, Status::kRefused);
}

TEST_P(StoreTest, ANameBelongsToTheTokenOfItsFirstUpload) {
    const std::string secret = "a-long-secret-token-0123456789";
    struct Case {
        const char* name;
        std::string token;
        SubmitOutcome outcome;
    };
    const Case cases[] = {
        {"Ann", "", SubmitOutcome::kTokenMissing},  // not even a first claim without one
        {"Ann", secret, SubmitOutcome::kAccepted},
        {"ANN", secret, SubmitOutcome::kAccepted},
        {"ann", secret, SubmitOutcome::kAccepted},
        {"aNn", "another token", SubmitOutcome::kNameTaken},
        {"Ann", "", SubmitOutcome::kTokenMissing},
        {"Ann ", "another token", SubmitOutcome::kAccepted},  // another name
        {"Bo", secret, SubmitOutcome::kAccepted},             // a token may hold several names
        {"BO", "another token", SubmitOutcome::kNameTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + (c.token.empty() ? "no token" : c.token));
        const auto r = Upload(c.name, c.token);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.id != 0, c.outcome == SubmitOutcome::kAccepted);
    }
    EXPECT_EQ(store_->QueueDepth(), 5);  // nothing refused was stored

    // The token itself is stored nowhere.
    for (const char* table : {"name_claim", "submission"}) {
        for (const std::string& row : Sql(std::string("SELECT * FROM ") + table)) {
            EXPECT_EQ(row.find(secret), std::string::npos) << row;
        }
    }
}

TEST_P(StoreTest, AVerifiedReplayMustBeUnderTheNameItWasUploadedUnder) {
    const int64_t same = Upload("Ann", "t").id;
    const int64_t other = Upload("Ann", "t").id;
    const std::vector<Job> jobs = store_->Claim("w", 2, 60);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(store_->Finish(jobs[0], Verdict::Verified(2, 1, "ANN", 1234, 56)));
    EXPECT_TRUE(store_->Finish(jobs[1], Verdict::Verified(2, 1, "Bo", 99, 1)));

    const auto ok = store_->Get(same);
    EXPECT_EQ(ok->status, Status::kVerified);
    EXPECT_EQ(ok->name, "ANN");  // as played
    EXPECT_EQ(ok->mode, 2);
    EXPECT_EQ(ok->skill, 1);
    EXPECT_EQ(ok->score, 1234);
    EXPECT_EQ(ok->height, 56);
    EXPECT_EQ(ok->verified_at, kStart);
    const auto refused = store_->Get(other);
    EXPECT_EQ(refused->status, Status::kRefused);
    EXPECT_EQ(refused->reason, "name differs from upload");
}

TEST_P(StoreTest, TablesRankEachPlayersBestGame) {
    Played("Ann", 500);
    Advance(kSecond);
    const int64_t ann_best = Played("ann", 700);
    Advance(kSecond);
    Played("Bo", 700);  // the same score, verified later
    Advance(kSecond);
    Played("ANN", 600);
    Played("Cy", 650);
    Played("Cy", 650);
    Played("Dee", 900, 2, 0);  // another mode
    Played("Eve", 950, 1, 1);  // another skill
    Upload("Fay", "t");        // not verified yet

    using R = std::vector<std::pair<std::string, int64_t>>;
    const auto all = store_->Table(1, 0, Period::kAll, 10);
    EXPECT_EQ(Ranking(all), (R{{"ann", 700}, {"Bo", 700}, {"Cy", 650}}));
    EXPECT_EQ(all[0].id, ann_best);
    EXPECT_EQ(all[0].verified_at, kStart + kSecond);
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 2)), (R{{"ann", 700}, {"Bo", 700}}));
    EXPECT_EQ(Ranking(store_->Table(2, 0, Period::kAll, 10)), (R{{"Dee", 900}}));
    EXPECT_EQ(Ranking(store_->Table(1, 1, Period::kAll, 10)), (R{{"Eve", 950}}));
    EXPECT_TRUE(store_->Table(3, 0, Period::kAll, 10).empty());

    // Today is the current UTC day: the next day's table starts empty.
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kToday, 10)), Ranking(all));
    Advance(kDay / 2);
    EXPECT_TRUE(store_->Table(1, 0, Period::kToday, 10).empty());
    Played("Bo", 100);
    Played("Gus", 200);
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kToday, 10)), (R{{"Gus", 200}, {"Bo", 100}}));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)),
              (R{{"ann", 700}, {"Bo", 700}, {"Cy", 650}, {"Gus", 200}}));
}

// The table is read by walking down the games in rank order until enough
// players are found; one player's many games at the top must not hide the
// players below them.
TEST_P(StoreTest, APlayersManyGamesAtTheTopHideNoOneBelowThem) {
    for (int i = 0; i < 9; ++i) Played(i % 2 ? "Zed" : "ZED", 1000 + i);
    Played("Ann", 500);
    Played("Bo", 400);
    using R = std::vector<std::pair<std::string, int64_t>>;
    for (Period period : {Period::kAll, Period::kToday}) {
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 1)), (R{{"ZED", 1008}}));
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 2)), (R{{"ZED", 1008}, {"Ann", 500}}));
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 3)), (R{{"ZED", 1008}, {"Ann", 500}, {"Bo", 400}}));
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 9)), (R{{"ZED", 1008}, {"Ann", 500}, {"Bo", 400}}));
    }
}

// A database made before today's tables had their index gets it when next
// opened, and its tables read as before.
TEST_P(StoreTest, ADatabaseWithoutTheDaysIndexGetsItWhenOpened) {
    Played("Ann", 500);
    Played("Bo", 400);
    store_.reset();
    Sql("DROP INDEX submission_recent");
    store_ = Open();
    const std::string look = postgres() ? "SELECT indexname FROM pg_indexes WHERE indexname = 'submission_recent'"
                                        : "SELECT name FROM sqlite_master WHERE name = 'submission_recent'";
    EXPECT_EQ(Sql(look), std::vector<std::string>{"submission_recent"});
    using R = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kToday, 10)), (R{{"Ann", 500}, {"Bo", 400}}));
    store_ = Open();  // and an open that finds it there changes nothing
    EXPECT_EQ(Sql(look), std::vector<std::string>{"submission_recent"});
}

TEST_P(StoreTest, HiddenGamesLeaveTheTablesButStayStored) {
    const int64_t best = Played("Ann", 700);
    Played("Ann", 600);
    Played("Bo", 650);
    using R = std::vector<std::pair<std::string, int64_t>>;

    EXPECT_TRUE(store_->Hide(best, "impossible score"));
    EXPECT_FALSE(store_->Hide(best + 100, "no such game"));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"Bo", 650}, {"Ann", 600}}));
    const auto hidden = store_->ListHidden();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].id, best);
    EXPECT_EQ(hidden[0].hidden_reason, "impossible score");
    const auto got = store_->Get(best);
    EXPECT_TRUE(got->hidden);
    EXPECT_EQ(got->score, 700);
    EXPECT_EQ(store_->GetMetrics().hidden, 1);

    EXPECT_TRUE(store_->Unhide(best));
    EXPECT_FALSE(store_->Unhide(best + 100));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"Ann", 700}, {"Bo", 650}}));
    EXPECT_TRUE(store_->ListHidden().empty());
    EXPECT_FALSE(store_->Get(best)->hidden);
}

TEST_P(StoreTest, MetricsCountVerdictsByKind) {
    Played("Ann", 1);
    Played("Bo", 2);
    for (const char* reason : {"bad header", "desync at frame 10", "bad header"}) {
        Upload("Cy", "t");
        const std::vector<Job> jobs = store_->Claim("w", 1, 60);
        ASSERT_EQ(jobs.size(), 1u);
        store_->Finish(jobs[0], Verdict::Refused(reason));
    }
    Upload("Cy", "t");
    const store::Metrics m = store_->GetMetrics();
    EXPECT_EQ(m.verified, 2);
    EXPECT_EQ(m.queued, 1);
    EXPECT_EQ(m.refused, (std::map<std::string, int64_t>{{"bad header", 2}, {"desync at frame 10", 1}}));
}

TEST_P(StoreTest, ServersStartingTogetherOnAnEmptyDatabaseMakeOneSchema) {
    // A database of its own, empty: the fixture's store already made one.
    if (postgres()) {
        url_ = PgCluster::Get().NewDatabase();
    } else {
        url_ = "sqlite:" + scratch_ + "/fresh.db";
    }
    constexpr int kServers = 4;
    std::vector<std::string> errors(kServers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kServers; ++i) {
        threads.emplace_back([&, i] {
            try {
                Open()->Submit({"upload " + std::to_string(i), "Ann", "t"});
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kServers; ++i) EXPECT_EQ(errors[i], "") << "server " << i;
    EXPECT_EQ(Open()->QueueDepth(), kServers);
}

TEST_P(StoreTest, ADatabaseOfANewerSchemaIsNotTouched) {
    store_.reset();
    Sql("UPDATE store_schema SET version = version + 1");
    EXPECT_THROW(Open(), store::StoreError);
}

TEST_P(StoreTest, UnavailableWhileTheDatabaseIsOutThenWorksAgain) {
    const int64_t id = Upload("Ann", "t").id;
    if (postgres()) {
        PgCluster& pg = PgCluster::Get();
        pg.Stop();
        EXPECT_THROW(store_->QueueDepth(), store::StoreUnavailable);
        EXPECT_THROW(store_->Submit({"while down", "Ann", "t"}), store::StoreUnavailable);
        EXPECT_THROW(Open(), store::StoreUnavailable);
        pg.Start();
        ASSERT_EQ(pg.state(), PgCluster::State::kRunning) << pg.problem();
    } else {
        // Another connection holds the write lock longer than the busy
        // timeout; reads go on meanwhile (WAL).
        store::StoreOptions options;
        options.busy_timeout_ms = 50;
        store_ = Open(options);
        auto holder = Open();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((scratch_ + "/scores.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_THROW(store_->Submit({"while locked", "Ann", "t"}), store::StoreUnavailable);
        EXPECT_THROW(store_->Claim("w", 1, 60), store::StoreUnavailable);
        EXPECT_EQ(store_->QueueDepth(), 1);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The same store, without being made again.
    EXPECT_EQ(store_->Get(id)->status, Status::kQueued);
    EXPECT_EQ(store_->Submit({"after", "Ann", "t"}).outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, OpensBothUrlSchemesAndRefusesOthers) {
    if (postgres()) {
        // libpq takes both schemes.
        std::string url = url_;
        url.replace(0, std::string("postgresql").size(), "postgres");
        EXPECT_EQ(store::OpenStore(url)->QueueDepth(), 0);
    } else {
        EXPECT_THROW(store::OpenStore("sqlite:"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore(scratch_ + "/scores.db"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore("mysql://localhost/scores"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore("sqlite:" + scratch_ + "/no/such/folder/x.db"), store::StoreUnavailable);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace store_test
