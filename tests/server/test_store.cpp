/*
 * Runs one set of test bodies against both database backends, SQLite and PostgreSQL, by way of the
 * parameter list at the end. The tests follow a game through the store: Submit queues it, Claim
 * leases its job to a worker, Finish or Retry settles that lease, and the table calls rank what
 * was verified. Time stands still until a test calls Advance, so leases, waits and day limits can
 * be checked to the millisecond. Sql looks at or alters the tables beneath the store, and tests
 * that rebuild the schema by hand close store_ before doing so.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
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

// Stored times and Advance count milliseconds, while the lease length given to Claim counts
// seconds: Claim("w1", 2, 30) leases until now_ + 30 * kSecond.
constexpr int64_t kSecond = 1000;
// 86,400,000 ms. A time divided by kDay gives the day number that daily games are filed under, and
// kDay / 2 takes the clock from noon to midnight.
constexpr int64_t kDay = 86'400 * kSecond;

// (name, score) of each entry, in rank order.
std::vector<std::pair<std::string, int64_t>> Ranking(const std::vector<store::TableEntry>& table) {
    // Fits only tables that start at rank 1, as it also expects the ranks 1, 2, 3 and so on
    // without gaps. The entries of a page with an offset would fail here, so the paging tests
    // compare those themselves.
    std::vector<std::pair<std::string, int64_t>> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].rank, static_cast<int>(i) + 1);
        out.emplace_back(table[i].name, table[i].score);
    }
    return out;
}

// The order of the jobs is kept, so comparing the result with a list checks the order in which
// Claim hands jobs out as well as which ones.
std::vector<int64_t> Submissions(const std::vector<Job>& jobs) {
    std::vector<int64_t> ids;
    for (const Job& j : jobs) ids.push_back(j.submission);
    return ids;
}

TEST_P(StoreTest, TheSameBytesAgainGiveTheFirstIdAndNoSecondJob) {
    // Every byte value, a NUL among them, goes in and out unchanged.
    std::string bytes;
    // 512 steps give each byte value twice, as the cast keeps the low eight bits: i = 256 is the
    // byte 0 again.
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i);
    // The fields of an upload are the bytes, the player's name and the token; later tests add a
    // game key and a day number after them.
    const auto first = store_->Submit({bytes, "Ann", "ann's token"});
    ASSERT_EQ(first.outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Submit({bytes, "Ann", "ann's token"}).id, first.id);
    // Whoever sends them, and with a name that is not theirs or no token.
    const auto again = store_->Submit({bytes, "Bo", ""});
    EXPECT_EQ(again.outcome, SubmitOutcome::kDuplicate);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(store_->QueueDepth(), 1);

    // One more NUL at the end makes it another game. The bytes also start with a NUL (i = 0), so
    // code that took them as a C string would see two empty, equal files.
    const auto other = store_->Submit({bytes + '\0', "Ann", "ann's token"});
    ASSERT_EQ(other.outcome, SubmitOutcome::kAccepted);
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(store_->GetFile(first.id), bytes);
    EXPECT_EQ(store_->GetFile(other.id), bytes + '\0');
    // The highest id so far plus one belongs to no upload: GetFile gives nullopt and Get an empty
    // result, and neither throws.
    EXPECT_EQ(store_->GetFile(other.id + 1), std::nullopt);
    EXPECT_EQ(store_->QueueDepth(), 2);

    const auto got = store_->Get(first.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, Status::kQueued);
    EXPECT_EQ(got->name, "Ann");
    EXPECT_EQ(got->submitted_at, kStart);
    // Reads as 0 as long as there is no verdict.
    EXPECT_EQ(got->verified_at, 0);
    EXPECT_FALSE(store_->Get(other.id + 1));

    // A new connection finds them: Submit had committed.
    EXPECT_EQ(Open()->Submit({bytes, "Ann", "ann's token"}).id, first.id);
}

TEST_P(StoreTest, FilesUpToTheLimitAreKeptWhole) {
    std::string big(store::kMaxFileBytes, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern along the file, so a
    // lost or swapped block shows. For example i = 0 gives 0, but i = 256 gives 1792 + 1, which is
    // the byte 1.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const auto r = store_->Submit({big, "Ann", "t"});
    ASSERT_EQ(r.outcome, SubmitOutcome::kAccepted);
    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two files of the
    // largest size.
    EXPECT_TRUE(store_->GetFile(r.id) == big);
    // The SHA-256 of the bytes as given (a known value: of "abc").
    const auto abc = store_->Submit({"abc", "Ann", "t"});
    EXPECT_EQ(store_->Get(abc.id)->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The limit itself is allowed, one byte more is not. A file too large is an exception and not
    // an outcome, and the unchanged queue depth shows that nothing was stored of it.
    EXPECT_THROW(store_->Submit({big + 'x', "Ann", "t"}), std::invalid_argument);
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, NamesArePrintableAsciiWithALetter) {
    // The longest name allowed: one letter, then '~', the last printable ASCII character, up to
    // kMaxNameBytes. With another '~' in the list below it is one byte too long.
    const std::string longest = "z" + std::string(store::kMaxNameBytes - 1, '~');
    EXPECT_EQ(store_->Submit({"a", " !09AZaz~", "t"}).outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Submit({"b", longest, "t"}).outcome, SubmitOutcome::kAccepted);
    // In turn: empty, too long, a NUL inside, a newline, bytes above ASCII, DEL, and three
    // printable names without a letter. The NUL case gives its length of 3, as the string would
    // otherwise end after the A.
    for (const std::string& name : {std::string(), longest + "~", std::string("A\0B", 3), std::string("Ann\n"),
                                   std::string("\xc3\x85sa"), std::string("\x7f"), std::string("   "),
                                   std::string("12 34"), std::string("~!~")}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(store_->Submit({"c", name, "t"}), std::invalid_argument);
    }
    // Only the two good names are queued, so a submit that throws leaves no job behind.
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, ClaimsHandOutDueJobsOnceAndTakeBackLapsedLeases) {
    // The clock moves 1 ms between the uploads, so that each has its own time and the oldest first
    // is a clear order.
    const int64_t a = Upload("Ann", "t").id;
    Advance(1);
    const int64_t b = Upload("Ann", "t").id;
    Advance(1);
    const int64_t c = Upload("Ann", "t").id;

    // Claim takes the worker's name, the most jobs wanted and the lease in seconds. The Job it
    // returns stands for the lease: Finish and Retry want it back.
    const std::vector<Job> first = store_->Claim("w1", 2, 30);
    EXPECT_EQ(Submissions(first), (std::vector<int64_t>{a, b}));  // the oldest first
    for (const Job& j : first) {
        EXPECT_EQ(j.attempt, 1);
        EXPECT_EQ(j.worker, "w1");
        EXPECT_EQ(j.lease_until, now_ + 30 * kSecond);
    }
    // Puts c's lease one second behind those of a and b: theirs end 30 s after the first claim,
    // c's after 31 s. The takeover at 30 s must therefore return a and b without c.
    Advance(kSecond);
    EXPECT_EQ(Submissions(store_->Claim("w2", 5, 30)), (std::vector<int64_t>{c}));
    EXPECT_TRUE(store_->Claim("w2", 5, 30).empty());
    // Jobs out on a lease still count: the depth goes down with a verdict, not with a claim.
    EXPECT_EQ(store_->QueueDepth(), 3);

    // w1's lease runs out at exactly 30 s: w2 takes its jobs over.
    Advance(29 * kSecond - 1);
    EXPECT_TRUE(store_->Claim("w2", 5, 30).empty());
    Advance(1);
    const std::vector<Job> taken = store_->Claim("w2", 5, 30);
    EXPECT_EQ(Submissions(taken), (std::vector<int64_t>{a, b}));
    // A takeover counts as another attempt, which sets these leases apart from the ones w1 still
    // has in first.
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
    // A store of its own for each worker, opened before the threads start, so that the claims
    // compete in the database and not inside one shared object.
    for (int w = 0; w < kWorkers; ++w) stores.push_back(Open());
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // w is copied, as the loop goes on changing it while the threads run. The rest is shared
        // by reference without a lock: both vectors have their full size already, and each thread
        // writes only to its own element.
        threads.emplace_back([&, w] {
            try {
                for (;;) {
                    const std::vector<Job> jobs = stores[w]->Claim("w" + std::to_string(w), 3, 60);
                    // With leases of 60 s and a clock that stands still no job comes back, so an
                    // empty claim means that there is nothing left to take.
                    if (jobs.empty()) break;
                    claimed[w].insert(claimed[w].end(), jobs.begin(), jobs.end());
                }
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole program, so its
                // text is kept and checked after the join.
                errors[w] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();

    // A multiset keeps doubles: a job given to two workers would be in it twice and make it differ
    // from the uploads, where a plain set would hide that.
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

TEST_P(StoreTest, ConcurrentVerdictsUnderANewNameLeaveItToOneToken) {
    // Two tokens upload games under a name nobody holds yet: all are
    // queued, as a name is claimed only by a verified game.  Four workers
    // then verify them at once: one token's games claim the name, and every
    // game of the other token is refused.
    constexpr int kEach = 10, kWorkers = 4;
    std::map<int64_t, int> token_of;  // submission -> token
    for (int n = 0; n < kEach; ++n) {
        for (int t = 0; t < 2; ++t) {
            // The bytes differ for each game and token, as equal bytes would come back as
            // duplicates and not as new jobs.
            const auto r = store_->Submit({"game " + std::to_string(n) + " of " + std::to_string(t), "Yan",
                                           "token " + std::to_string(t)});
            ASSERT_EQ(r.outcome, SubmitOutcome::kAccepted);
            token_of[r.id] = t;
        }
    }
    std::vector<std::string> errors(kWorkers);
    std::vector<std::unique_ptr<store::Store>> stores;
    for (int w = 0; w < kWorkers; ++w) stores.push_back(Open());
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            try {
                for (;;) {
                    // One job at a time, so that the workers' verdicts for the two tokens can
                    // overlap.
                    const std::vector<Job> jobs = stores[w]->Claim("w" + std::to_string(w), 1, 60);
                    if (jobs.empty()) break;
                    // The result is not looked at: a verdict that ends in a refusal over the name
                    // is still a finished job. YAN and Yan are the same name to the store, so the
                    // spelling does not cause a refusal.
                    stores[w]->Finish(jobs[0], Verdict::Verified(1, 0, "YAN", 10, 1));
                }
            } catch (const std::exception& e) {
                errors[w] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::map<int, std::map<std::string, int>> by_token;  // token -> status or reason -> games
    for (const auto& [id, t] : token_of) {
        const auto s = store_->Get(id);
        // Games are counted under "verified" or under their reason, so a refusal for another cause
        // would show as a key of its own and fail the comparison.
        ++by_token[t][s->status == Status::kVerified ? "verified" : s->reason];
    }
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(errors[w], "") << "worker " << w;
    const std::map<std::string, int> verified{{"verified", kEach}};
    const std::map<std::string, int> refused{{"name belongs to another player", kEach}};
    // Which token wins depends on how the threads run, so both results are right. A mixture is
    // not: with nine games verified and one refused for a token, its map would have two keys and
    // equal neither.
    EXPECT_TRUE((by_token[0] == verified && by_token[1] == refused) ||
                (by_token[0] == refused && by_token[1] == verified));
    EXPECT_EQ(store_->QueueDepth(), 0);
}

TEST_P(StoreTest, RetriesWaitLongerEachTimeUpToACapAndNeverGiveUp) {
    store::StoreOptions options;
    // Fewer than the attempts made below: the six retries take the job to attempt 7 and it is
    // still queued, so this limit does not apply to Retry. The next test shows what it does limit.
    options.max_attempts = 4;
    options.retry_base_ms = 10 * kSecond;
    options.max_retry_ms = 60 * kSecond;
    store_ = Open(options);
    const int64_t id = Upload("Ann", "t").id;

    // Waits of 10, 20, 40 s, then 60 s however often it fails: the
    // worker's own failures never refuse a game.
    Job job = store_->Claim("w", 1, 60).at(0);
    // The wait doubles from retry_base_ms with each attempt until max_retry_ms caps it: 10, 20,
    // 40, then 60 in place of 80.
    for (const int64_t wait : {10 * kSecond, 20 * kSecond, 40 * kSecond, 60 * kSecond, 60 * kSecond, 60 * kSecond}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(store_->Retry(job, "verifier crashed"));
        EXPECT_EQ(store_->Get(id)->status, Status::kQueued);
        // The job must not be due one millisecond early and must be due at exactly the full wait.
        Advance(wait - 1);
        EXPECT_TRUE(store_->Claim("w", 1, 60).empty());
        Advance(1);
        const std::vector<Job> again = store_->Claim("w", 1, 60);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].attempt, job.attempt + 1);
        // Each claim is a new lease, so the next Retry has to be made with the newest Job.
        job = again[0];
    }
    EXPECT_TRUE(store_->Finish(job, Verdict::Verified(1, 0, "Ann", 5, 1)));
    EXPECT_EQ(store_->Get(id)->status, Status::kVerified);
}

TEST_P(StoreTest, AJobWhoseWorkersKeepVanishingIsGivenUp) {
    store::StoreOptions options;
    // Counts claims whose lease ran out without a word from the worker. With 2 allowed, w1 and w2
    // use them up, and the claim by w3 finds the job given up in place of getting it as attempt 3.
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
    // Takes c, the one job left, to show that Release gives back the jobs of the named worker and
    // leaves another's lease alone.
    const std::vector<Job> other = store_->Claim("other", 1, 600);
    EXPECT_EQ(store_->Release("stopping"), 2);
    EXPECT_EQ(store_->Release("stopping"), 0);
    // The clock has not moved, so the 600 s leases are far from over: the jobs are free because of
    // Release alone. Their attempt is 1 again, so a worker that stops in good order uses up none
    // of max_attempts.
    const std::vector<Job> again = store_->Claim("next", 5, 600);
    EXPECT_EQ(Submissions(again), (std::vector<int64_t>{a, b}));
    for (const Job& j : again) EXPECT_EQ(j.attempt, 1);
    // The old and the new lease both have attempt 1, so the attempt number alone could not tell
    // them apart. The job is now held by "next", and a verdict from "stopping" must not count.
    EXPECT_FALSE(store_->Finish(mine[0], Verdict::Refused("x")));
    EXPECT_TRUE(store_->Finish(other.at(0), Verdict::Refused("x")));
    EXPECT_EQ(store_->Get(c)->status, Status::kRefused);
}

// Verifies the job of this submission (claimed now) under name.
bool Verify(store::Store& db, int64_t submission, const std::string& name, int64_t score = 10) {
    bool finished = false;
    for (const Job& job : db.Claim("verify", 1000, 60)) {
        if (job.submission == submission) finished = db.Finish(job, Verdict::Verified(1, 0, name, score, 1));
    }
    // Gives back the jobs that were claimed along the way, with their attempts uncounted, so that
    // a later Verify or Claim in the same test finds them due.
    db.Release("verify");
    return finished;
}

TEST_P(StoreTest, ANameBelongsToTheTokenOfItsFirstVerifiedGame) {
    // Long and unlike other text, so that the search through the rows at the end cannot find it by
    // chance, as it might a token such as "t".
    const std::string secret = "a-long-secret-token-0123456789";
    // Nothing is claimed at the upload: an upload under a name, even by
    // another token, is queued until a game under it is verified.
    const int64_t ann = Upload("Ann", secret).id;
    const int64_t squat = Upload("ANN", "another token").id;
    // Upload gives id 0 when the game was not accepted.
    ASSERT_NE(squat, 0);
    EXPECT_TRUE(Sql("SELECT * FROM name_claim").empty());
    ASSERT_TRUE(Verify(*store_, ann, "ANN"));

    struct Case {
        std::string name;
        std::string token;
        SubmitOutcome outcome;
    };
    // The cases do not affect one another: an accepted upload only waits in the queue and claims
    // no name, so Ann stays the one name held throughout.
    const Case cases[] = {
        {"Ann", "", SubmitOutcome::kTokenMissing},
        {"Ann", secret, SubmitOutcome::kAccepted},
        {"ann", secret, SubmitOutcome::kAccepted},
        {"aNn", "another token", SubmitOutcome::kNameTaken},
        // Spaces count for nothing: these are all Ann.
        {" ANN", "another token", SubmitOutcome::kNameTaken},
        {"Ann  ", "another token", SubmitOutcome::kNameTaken},
        {"A N N", "another token", SubmitOutcome::kNameTaken},
        {"Anna", "another token", SubmitOutcome::kAccepted},  // another name
        {"Bo", secret, SubmitOutcome::kAccepted},             // not held yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.name + "' with " + (c.token.empty() ? "no token" : c.token));
        const auto r = Upload(c.name, c.token);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.id != 0, c.outcome == SubmitOutcome::kAccepted);
    }
    // The other token's game, queued before the claim, is refused when played.
    ASSERT_TRUE(Verify(*store_, squat, "ANN"));
    EXPECT_EQ(store_->Get(squat)->status, Status::kRefused);
    EXPECT_EQ(store_->Get(squat)->reason, "name belongs to another player");
    // Names are compared by a key in lower case without spaces: " ANN" and "A N N" both become
    // "ann". One row also shows that Bo and Anna, uploaded but not verified, are not held.
    EXPECT_EQ(Sql("SELECT name_key FROM name_claim"), std::vector<std::string>{"ann"});

    // The token itself is stored nowhere.
    for (const char* table : {"name_claim", "submission", "verify_job"}) {
        for (const std::string& row : Sql(std::string("SELECT * FROM ") + table)) {
            EXPECT_EQ(row.find(secret), std::string::npos) << row;
        }
    }
}

TEST_P(StoreTest, ATokenHoldsThreeNamesAtMost) {
    // The upload alone would claim nothing, so each name is verified to count towards the three.
    for (const char* name : {"Ann", "Bo", "Cy"}) ASSERT_TRUE(Verify(*store_, Upload(name, "t").id, name)) << name;
    // A fourth is refused at the upload ...
    EXPECT_EQ(Upload("Dee", "t").outcome, SubmitOutcome::kTooManyNames);
    EXPECT_EQ(Upload("Bo", "t").outcome, SubmitOutcome::kAccepted);  // its own names still go
    // ... and at the verdict, when the three were claimed after the upload.
    const int64_t late = Upload("Eve", "u").id;
    for (const char* name : {"Fay", "Gus", "Hal"}) ASSERT_TRUE(Verify(*store_, Upload(name, "u").id, name)) << name;
    ASSERT_TRUE(Verify(*store_, late, "EVE"));
    EXPECT_EQ(store_->Get(late)->reason, "the player's token already holds 3 names");
    // Released by a moderator, a name is free again.
    EXPECT_TRUE(store_->ReleaseName("gus", "asked by the player"));
    // The name is held by nobody now, so there is nothing to release and the call reports false.
    EXPECT_FALSE(store_->ReleaseName("gus", "again"));
    // With Gus released the token u holds Fay and Hal, which leaves room for one more.
    EXPECT_EQ(Upload("Dee", "u").outcome, SubmitOutcome::kAccepted);
}

TEST_P(StoreTest, AVerifiedReplayMustBeUnderTheNameItWasUploadedUnder) {
    const int64_t same = Upload("Ann", "t").id;
    const int64_t other = Upload("Ann", "t").id;
    const std::vector<Job> jobs = store_->Claim("w", 2, 60);
    ASSERT_EQ(jobs.size(), 2u);
    // The verdict carries mode, skill, name, score and height, in that order. ANN matches the
    // upload's Ann because case does not count, and the spelling of the replay replaces that of
    // the upload.
    EXPECT_TRUE(store_->Finish(jobs[0], Verdict::Verified(2, 1, "ANN", 1234, 56)));
    // Finish is true here as well: the lease was good and the job is over, though the store turns
    // the verdict into a refusal because Bo is not Ann.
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
    // Ann's best, one second after the start and one second before Bo's equal score. She therefore
    // ranks first of the two, and the table shows the name as spelled in this game, not in her
    // others.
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
    // Table takes the mode, the skill, the period and the most players wanted. Cy's two equal
    // games still make one entry.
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
    // The start is noon and three seconds have passed, so this lands three seconds after midnight,
    // in the next UTC day.
    Advance(kDay / 2);
    EXPECT_TRUE(store_->Table(1, 0, Period::kToday, 10).empty());
    // Bo's 100 counts today although his 700 of yesterday is better: the best game is chosen
    // within the period, and for all time the 700 still stands.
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
    // Even steps play as ZED and odd ones as Zed, one player to the store. The best is i = 8, so
    // the entry reads ZED with 1008, and the second player comes only in the tenth game by rank.
    for (int i = 0; i < 9; ++i) Played(i % 2 ? "Zed" : "ZED", 1000 + i);
    Played("Ann", 500);
    Played("Bo", 400);
    using R = std::vector<std::pair<std::string, int64_t>>;
    for (Period period : {Period::kAll, Period::kToday}) {
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 1)), (R{{"ZED", 1008}}));
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 2)), (R{{"ZED", 1008}, {"Ann", 500}}));
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 3)), (R{{"ZED", 1008}, {"Ann", 500}, {"Bo", 400}}));
        // Asks for more than the three players there are: the walk ends with the games and the
        // table is simply shorter.
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 9)), (R{{"ZED", 1008}, {"Ann", 500}, {"Bo", 400}}));
    }
}

// A database made before today's tables had their index gets it when next
// opened, and its tables read as before.
TEST_P(StoreTest, ADatabaseWithoutTheDaysIndexGetsItWhenOpened) {
    Played("Ann", 500);
    Played("Bo", 400);
    // The store is closed first, so that the index is dropped with no connection of its own open
    // and the next Open has to notice the loss.
    store_.reset();
    Sql("DROP INDEX submission_recent");
    store_ = Open();
    // Each backend lists its indexes in a catalog of its own.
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
    // No game has this id, so the call returns false and changes nothing; Unhide does the same
    // below.
    EXPECT_FALSE(store_->Hide(best + 100, "no such game"));
    // Ann does not vanish with her hidden 700: her next best, 600, takes its place and falls
    // behind Bo's 650.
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
        // One upload and one claim in each pass, so jobs[0] is the game just uploaded and gets the
        // reason of this pass.
        Upload("Cy", "t");
        const std::vector<Job> jobs = store_->Claim("w", 1, 60);
        ASSERT_EQ(jobs.size(), 1u);
        store_->Finish(jobs[0], Verdict::Refused(reason));
    }
    Upload("Cy", "t");
    const store::Metrics m = store_->GetMetrics();
    EXPECT_EQ(m.verified, 2);
    EXPECT_EQ(m.queued, 1);
    // Refusals are counted by their reason text: two games share "bad header".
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
                // Opening happens inside the thread, so that making the tables is what the four
                // compete in. The bytes differ, so a depth of four at the end shows that each
                // server also stored its upload.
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
    // One above whatever the current version is, so the test holds when the schema number goes up.
    Sql("UPDATE store_schema SET version = version + 1");
    EXPECT_THROW(Open(), store::StoreError);
}

TEST_P(StoreTest, UnavailableWhileTheDatabaseIsOutThenWorksAgain) {
    const int64_t id = Upload("Ann", "t").id;
    if (postgres()) {
        PgCluster& pg = PgCluster::Get();
        pg.Stop();
        // A read, a write and a new store all report the outage with the same exception type.
        EXPECT_THROW(store_->QueueDepth(), store::StoreUnavailable);
        EXPECT_THROW(store_->Submit({"while down", "Ann", "t"}), store::StoreUnavailable);
        EXPECT_THROW(Open(), store::StoreUnavailable);
        pg.Start();
        // The checks after this branch need a running server, so the test stops here if it did not
        // come back.
        ASSERT_EQ(pg.state(), PgCluster::State::kRunning) << pg.problem();
    } else {
        // Another connection holds the write lock longer than the busy
        // timeout; reads go on meanwhile (WAL).
        store::StoreOptions options;
        // Keeps the test short: a write gives up after 50 ms of waiting for the lock.
        options.busy_timeout_ms = 50;
        store_ = Open(options);
        auto holder = Open();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((scratch_ + "/scores.db").c_str(), &db), SQLITE_OK);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, before anything is written, and holds
        // it until the COMMIT below.
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_THROW(store_->Submit({"while locked", "Ann", "t"}), store::StoreUnavailable);
        // Claim must write the lease it hands out, so it needs the lock as much as Submit does.
        // QueueDepth only reads and still answers, with the one upload from the start.
        EXPECT_THROW(store_->Claim("w", 1, 60), store::StoreUnavailable);
        EXPECT_EQ(store_->QueueDepth(), 1);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The same store, without being made again.
    EXPECT_EQ(store_->Get(id)->status, Status::kQueued);
    EXPECT_EQ(store_->Submit({"after", "Ann", "t"}).outcome, SubmitOutcome::kAccepted);
    // The first upload and "after": the submits that failed have left nothing behind.
    EXPECT_EQ(store_->QueueDepth(), 2);
}

TEST_P(StoreTest, OpensBothUrlSchemesAndRefusesOthers) {
    if (postgres()) {
        // libpq takes both schemes.
        std::string url = url_;
        url.replace(0, std::string("postgresql").size(), "postgres");
        EXPECT_EQ(store::OpenStore(url)->QueueDepth(), 0);
    } else {
        // No path, no scheme, and a scheme the store does not know are mistakes in the URL and
        // give invalid_argument. The last URL is well formed but its folder does not exist, which
        // counts as the database being unavailable.
        EXPECT_THROW(store::OpenStore("sqlite:"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore(scratch_ + "/scores.db"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore("mysql://localhost/scores"), std::invalid_argument);
        EXPECT_THROW(store::OpenStore("sqlite:" + scratch_ + "/no/such/folder/x.db"), store::StoreUnavailable);
    }
}

TEST_P(StoreTest, TheSameGameUnderOtherBytesGivesTheFirstId) {
    // The fourth field is the game's key, which decides what counts as the same game when it is
    // given.
    const auto first = store_->Submit({"bytes one", "Ann", "ann's token", "game 1"});
    ASSERT_EQ(first.outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Get(first.id)->game_key, "game 1");
    // Renamed, with another token, without one: the first upload's.
    for (const store::Upload& copy : {store::Upload{"bytes two", "Carol", "carol's token", "game 1"},
                                      store::Upload{"bytes three", "Ann", "", "game 1"},
                                      store::Upload{"bytes one", "Ann", "ann's token", "game 1"}}) {
        const auto r = store_->Submit(copy);
        EXPECT_EQ(r.outcome, SubmitOutcome::kDuplicate) << copy.bytes;
        EXPECT_EQ(r.id, first.id);
    }
    // The same bytes were turned down above as a copy of game 1. They were not stored then, so
    // under another key they are accepted as new.
    EXPECT_EQ(store_->Submit({"bytes two", "Ann", "ann's token", "game 2"}).outcome, SubmitOutcome::kAccepted);
    // Without a key, the bytes are the game.
    const auto plain = store_->Submit({"bytes four", "Ann", "ann's token"});
    EXPECT_EQ(store_->Get(plain.id)->game_key, "sha256:" + store_->Get(plain.id)->sha256);
    // Game 1, game 2 and the upload without a key; the three copies added no job.
    EXPECT_EQ(store_->QueueDepth(), 3);
}

TEST_P(StoreTest, VerificationTakesTurnsBetweenTokens) {
    // A flood from one token delays only itself.
    std::vector<int64_t> flood;
    for (int i = 0; i < 50; ++i) flood.push_back(Upload("Ann", "flooder").id);
    Advance(kSecond);
    const int64_t other = Upload("Bo", "bo").id;
    // 49 of the flood's jobs are older than Bo's, yet a claim for two takes one from each token:
    // flood[0] and then Bo's.
    const std::vector<int64_t> first = Submissions(store_->Claim("w", 2, 60));
    EXPECT_EQ(first, (std::vector<int64_t>{flood[0], other}));
    // The flood's own jobs keep their order.
    EXPECT_EQ(Submissions(store_->Claim("w", 3, 60)), (std::vector<int64_t>{flood[1], flood[2], flood[3]}));
}

TEST_P(StoreTest, EqualScoresGoToTheEarlierUploadWhateverTheVerdictsOrder) {
    // Ann uploads first, Bo a second later, Cy later still; Bo's game is
    // verified first and Ann's last (a worker died on hers).
    const int64_t ann = Upload("Ann", "a").id;
    Advance(kSecond);
    const int64_t bo = Upload("Bo", "b").id;
    Advance(kSecond);
    const int64_t cy = Upload("Cy", "c").id;
    // Verdicts come at 3, 4 and 5 s for Bo, Cy and Ann, the uploads at 0 s for Ann, 1 s for Bo and
    // 2 s for Cy. Ranking by the verdict's time would put Ann last, by the upload's time it puts
    // her first.
    for (const auto& [id, name] : std::vector<std::pair<int64_t, std::string>>{{bo, "Bo"}, {cy, "Cy"}, {ann, "Ann"}}) {
        Advance(kSecond);
        ASSERT_TRUE(Verify(*store_, id, name, 500)) << name;
    }
    using R = std::vector<std::pair<std::string, int64_t>>;
    for (Period period : {Period::kAll, Period::kToday}) {
        EXPECT_EQ(Ranking(store_->Table(1, 0, period, 10)), (R{{"Ann", 500}, {"Bo", 500}, {"Cy", 500}}));
    }
    const auto player = store_->GetPlayer("bo");
    ASSERT_TRUE(player);
    ASSERT_EQ(player->tables.size(), 2u);
    // A player's place follows the same rule for ties as the table: Bo is second, behind Ann's
    // earlier upload.
    EXPECT_EQ(player->tables[0].entry.rank, 2);
}

TEST_P(StoreTest, TablesComeInPagesWithRanksGoingOnAndPlayersFindTheirPlace) {
    // Eight players, each with two games; one in another mode.
    for (int i = 0; i < 8; ++i) {
        const std::string name = std::string("Player ") + static_cast<char>('A' + i);
        // Scores go from 800 for Player A down to 100 for Player H. The second games, 80 down to
        // 10, are all below that, so there are 16 games in the table's mode but 8 entries, and
        // total counts players.
        Played(name, 100 * (8 - i));
        Played(name, 10 * (8 - i));
    }
    Played("Zed", 5, 2, 1);
    const store::TablePage all = store_->Page(1, 0, Period::kAll, 0, 100);
    EXPECT_EQ(all.total, 8);
    ASSERT_EQ(all.entries.size(), 8u);
    // First page, middle, a last page that is full or nearly full, the exact end, and far beyond
    // it. Past the end the page is empty but total still says 8.
    for (int64_t offset : {0, 3, 6, 7, 8, 20}) {
        SCOPED_TRACE(offset);
        const store::TablePage page = store_->Page(1, 0, Period::kAll, offset, 3);
        EXPECT_EQ(page.total, 8);
        // At offset 7 this is min(3, 1) = 1; at offset 20 it is min(3, -12) = -12, which max turns
        // into 0. Signed types are needed for that, so the cast to size_t comes last.
        const std::size_t expected = static_cast<std::size_t>(std::max<int64_t>(0, std::min<int64_t>(3, 8 - offset)));
        ASSERT_EQ(page.entries.size(), expected);
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            // Ranks count from the top of the table, not of the page: at offset 6 the second entry
            // has rank 8.
            EXPECT_EQ(page.entries[i].rank, offset + static_cast<int64_t>(i) + 1);
            EXPECT_EQ(page.entries[i].id, all.entries[offset + i].id);
        }
    }

    // A player's place in every table they are in, all time and today.
    const auto d = store_->GetPlayer("playerd");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "Player D");
    ASSERT_EQ(d->tables.size(), 2u);
    for (const store::PlayerPlace& p : d->tables) {
        EXPECT_EQ(p.mode, 1);
        EXPECT_EQ(p.skill, 0);
        EXPECT_EQ(p.entry.rank, 4);
        EXPECT_EQ(p.entry.score, 500);
        EXPECT_EQ(p.entry.id, all.entries[3].id);
    }
    EXPECT_EQ(d->tables[0].period, Period::kAll);
    EXPECT_EQ(d->tables[1].period, Period::kToday);
    Advance(kDay);
    const auto zed = store_->GetPlayer(" ZED ");
    ASSERT_TRUE(zed);
    ASSERT_EQ(zed->tables.size(), 1u);  // yesterday's game is in no table of today
    EXPECT_EQ(zed->tables[0].mode, 2);
    EXPECT_EQ(zed->tables[0].skill, 1);
    EXPECT_EQ(zed->tables[0].entry.rank, 1);
    // Nobody holds this name, so there is no player at all, unlike Zed below, whose name stays
    // claimed when the only game is hidden.
    EXPECT_FALSE(store_->GetPlayer("Nobody"));
    // A name held by a token with no game in the tables is still a player.
    ASSERT_TRUE(store_->Hide(zed->tables[0].entry.id, "test"));
    const auto hidden = store_->GetPlayer("Zed");
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->tables.empty());
}

TEST_P(StoreTest, ModeratorsBanTakeDownAndReleaseAndEveryActionIsLogged) {
    const int64_t ann = Played("Ann", 700);
    const int64_t ann2 = Played("Ann", 600);
    const int64_t bo = Played("Bo", 650);
    // Still queued when the takedown comes, for the case of a game that has no verdict yet.
    const int64_t queued = Upload("Bo", "token of bo").id;
    using R = std::vector<std::pair<std::string, int64_t>>;

    // A ban by name hides all the token's games and refuses its uploads.
    EXPECT_TRUE(store_->Ban({"ANN"}, "cheating"));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"Bo", 650}}));
    EXPECT_TRUE(store_->Get(ann2)->banned);
    EXPECT_EQ(store_->Submit({"new game", "Ann", "token of ann"}).outcome, SubmitOutcome::kBanned);
    EXPECT_EQ(store_->Submit({"new game", "Cy", "token of ann"}).outcome, SubmitOutcome::kBanned);
    // No token holds this name, so there is nobody to ban. Calls that return false leave no line
    // in the log checked below.
    EXPECT_FALSE(store_->Ban({"nobody"}, "x"));
    EXPECT_TRUE(store_->Unban({"", ann}, "appeal granted"));  // the same token, found by its replay
    EXPECT_FALSE(store_->Unban({"Ann"}, "not banned"));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"Ann", 700}, {"Bo", 650}}));

    // A takedown deletes the file and keeps the record, out of the tables.
    EXPECT_TRUE(store_->Takedown(bo, "offensive"));
    EXPECT_EQ(store_->GetFile(bo), std::nullopt);
    const auto taken = store_->Get(bo);
    EXPECT_TRUE(taken->taken_down);
    EXPECT_TRUE(taken->hidden);
    EXPECT_EQ(taken->score, 650);
    // Hiding by a takedown is final: with the file deleted, Unhide reports false and the game
    // stays out.
    EXPECT_FALSE(store_->Unhide(bo, "no file to show"));
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"Ann", 700}}));
    // One not yet played is refused: it can no longer be.
    EXPECT_TRUE(store_->Takedown(queued, "offensive"));
    EXPECT_EQ(store_->Get(queued)->status, Status::kRefused);
    // The takedown also removed the waiting job, so no worker will claim a game whose file is
    // gone.
    EXPECT_EQ(store_->QueueDepth(), 0);
    EXPECT_FALSE(store_->Takedown(queued + 100, "x"));

    EXPECT_TRUE(store_->Hide(ann, "reported"));
    EXPECT_TRUE(store_->Unhide(ann, "checked"));
    EXPECT_TRUE(store_->ReleaseName("Bo", "asked"));
    // Moves the clock before the log is read, so that kStart in each entry proves that the time of
    // the action is stored.
    Advance(kSecond);
    const std::vector<store::AdminAction> log = store_->AdminLog();
    std::vector<std::string> lines;
    for (const store::AdminAction& a : log) lines.push_back(a.action + " " + a.target + ": " + a.reason);
    // Seven entries in the order they were done, out of eleven calls: the four that returned false
    // are not there. Names appear by their key, so a ban of ANN is logged as ann.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ban name ann: cheating", "unban replay " + std::to_string(ann) + ": appeal granted",
                         "takedown replay " + std::to_string(bo) + ": offensive",
                         "takedown replay " + std::to_string(queued) + ": offensive", "hide replay " +
                         std::to_string(ann) + ": reported", "unhide replay " + std::to_string(ann) + ": checked",
                         "release name bo: asked"}));
    for (const store::AdminAction& a : log) EXPECT_EQ(a.at, kStart);
}

TEST_P(StoreTest, RefusedGamesFilesAreKeptTwoWeeksThenPurged) {
    const int64_t refused = Upload("Ann", "t").id;
    const int64_t verified = Upload("Ann", "t").id;
    const int64_t queued = Upload("Ann", "t").id;
    // Two of the three are claimed, the earliest uploads first, which leaves the third without a
    // verdict.
    std::vector<Job> jobs = store_->Claim("w", 2, 60);
    ASSERT_EQ(jobs.size(), 2u);
    store_->Finish(jobs[0], Verdict::Refused("desync at frame 10"));
    store_->Finish(jobs[1], Verdict::Verified(1, 0, "Ann", 5, 1));
    // One millisecond before the time is up nothing is purged; at exactly kRefusedFileKeptMs the
    // file goes. Verified and queued games are as old by then and keep theirs.
    Advance(store::kRefusedFileKeptMs - 1);
    EXPECT_EQ(store_->PurgeRefused(), 0);
    EXPECT_TRUE(store_->GetFile(refused));
    Advance(1);
    EXPECT_EQ(store_->PurgeRefused(), 1);
    EXPECT_EQ(store_->GetFile(refused), std::nullopt);
    EXPECT_EQ(store_->Get(refused)->reason, "desync at frame 10");  // the record stays
    EXPECT_TRUE(store_->GetFile(verified));
    EXPECT_TRUE(store_->GetFile(queued));
    // The count is of files deleted by this call, so a game purged before is not counted again.
    EXPECT_EQ(store_->PurgeRefused(), 0);
}

// A database made by the previous version (schema 1, its statements as
// they were) keeps every row and works when this version opens it.
TEST_P(StoreTest, ADatabaseOfSchemaOneIsBroughtUpToDateWithItsRows) {
    store_.reset();
    // Tables that refer to submission are dropped before it, as PostgreSQL does not drop a table
    // that others still reference.
    for (const char* table :
         {"verify_job", "submission_file", "name_claim", "banned_token", "admin_log", "submission", "store_schema"}) {
        Sql(std::string("DROP TABLE ") + table);
    }
    // The two ways to spell a key that numbers itself. Fresh tables count from 1, which the checks
    // below rely on when they name rows 1 to 4.
    const std::string id = postgres() ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                                      : "INTEGER PRIMARY KEY AUTOINCREMENT";
    const std::string blob = postgres() ? "BYTEA" : "BLOB";
    const std::string v1[] = {
        "CREATE TABLE store_schema (version INTEGER NOT NULL)",
        "INSERT INTO store_schema (version) VALUES (1)",
        "CREATE TABLE submission (id " + id + ", sha256 TEXT NOT NULL UNIQUE, size BIGINT NOT NULL,"
        " submitted_at BIGINT NOT NULL,"
        " status TEXT NOT NULL CHECK (status IN ('queued', 'verified', 'refused')),"
        " reason TEXT NOT NULL DEFAULT '', name TEXT NOT NULL, name_key TEXT NOT NULL,"
        " mode INTEGER NOT NULL DEFAULT 0, skill INTEGER NOT NULL DEFAULT 0, score BIGINT NOT NULL DEFAULT 0,"
        " height INTEGER NOT NULL DEFAULT 0, verified_at BIGINT, hidden INTEGER NOT NULL DEFAULT 0,"
        " hidden_reason TEXT NOT NULL DEFAULT '', hidden_at BIGINT)",
        "CREATE INDEX submission_ranked ON submission (mode, skill, status, hidden, score DESC, verified_at)",
        "CREATE TABLE submission_file (id BIGINT PRIMARY KEY REFERENCES submission (id), bytes " + blob +
            " NOT NULL)",
        "CREATE TABLE verify_job (id " + id + ", submission_id BIGINT NOT NULL UNIQUE REFERENCES submission (id),"
        " state TEXT NOT NULL CHECK (state IN ('queued', 'running')), attempts INTEGER NOT NULL DEFAULT 0,"
        " run_at BIGINT NOT NULL, worker TEXT, lease_until BIGINT, last_error TEXT NOT NULL DEFAULT '')",
        "CREATE INDEX verify_job_due ON verify_job (state, run_at, id)",
        "CREATE INDEX verify_job_worker ON verify_job (worker)",
        "CREATE TABLE name_claim (name_key TEXT PRIMARY KEY, token_sha256 TEXT NOT NULL, claimed_at BIGINT NOT NULL)",
        // Carol verified; " CAROL" (a name of its own then) queued by a
        // squatter; Dan holds a name with nothing verified; a refusal.
        "INSERT INTO submission (sha256, size, submitted_at, status, name, name_key, mode, skill, score, height,"
        " verified_at) VALUES ('aa', 5, 1000, 'verified', 'CAROL', 'carol', 1, 0, 300, 7, 2000)",
        "INSERT INTO submission (sha256, size, submitted_at, status, name, name_key)"
        " VALUES ('bb', 5, 1500, 'queued', ' CAROL', ' carol')",
        "INSERT INTO submission (sha256, size, submitted_at, status, name, name_key)"
        " VALUES ('cc', 5, 1600, 'queued', 'DAN', 'dan')",
        "INSERT INTO submission (sha256, size, submitted_at, status, reason, name, name_key)"
        " VALUES ('dd', 5, 1700, 'refused', 'desync', 'EVE', 'eve')",
        "INSERT INTO submission_file (id, bytes) SELECT id, sha256 FROM submission",
        "INSERT INTO verify_job (submission_id, state, run_at) SELECT id, 'queued', submitted_at FROM submission"
        " WHERE status = 'queued'",
        "INSERT INTO name_claim VALUES ('carol', 'token-c', 900), (' carol', 'token-s', 1400), ('dan', 'token-d', 1550)",
    };
    for (const std::string& statement : v1) {
        // SQLite's blob from text, PostgreSQL's from the text's bytes.
        std::string sql = statement;
        if (postgres() && sql.find("INSERT INTO submission_file") == 0) {
            sql = "INSERT INTO submission_file (id, bytes) SELECT id, convert_to(sha256, 'UTF8') FROM submission";
        }
        Sql(sql);
    }

    // Several servers start on it at once: it is brought up to date once.
    std::vector<std::string> errors(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            try {
                Open();
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    store_ = Open();
    // From version 1 to 3 in a single open, through the steps of both upgrades.
    EXPECT_EQ(Sql("SELECT version FROM store_schema"), std::vector<std::string>{"3"});
    // All four old rows count as ordinary games: no day, and not late.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM submission WHERE daily_day IS NULL AND daily_late = 0"),
              std::vector<std::string>{"4"});
    // The key without spaces makes the squatter's game a game of carol's. The game keys are built
    // from the stored sha256 column: the hash of the file "aa" would not read "aa".
    EXPECT_EQ(Sql("SELECT id, name, name_key, status, game_key FROM submission ORDER BY id"),
              (std::vector<std::string>{"1|CAROL|carol|verified|sha256:aa", "2|CAROL|carol|queued|sha256:bb",
                                        "3|DAN|dan|queued|sha256:cc", "4|EVE|eve|refused|sha256:dd"}));
    // Only the verified game's name is held now.
    EXPECT_EQ(Sql("SELECT name_key, token_sha256 FROM name_claim"), std::vector<std::string>{"carol|token-c"});
    using R = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"CAROL", 300}}));
    EXPECT_EQ(store_->GetFile(1), std::string("aa"));

    // The queued jobs go on: the squatter's game is refused, Dan's claims its name.
    std::vector<Job> jobs = store_->Claim("w", 5, 60);
    // Jobs 2 and 3, in the order of their upload times, so jobs[0] is the squatter's. Its score of
    // 999 must not reach the table.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(store_->Finish(jobs[0], Verdict::Verified(1, 0, " CAROL", 999, 9)));
    EXPECT_TRUE(store_->Finish(jobs[1], Verdict::Verified(1, 0, "DAN", 100, 2)));
    EXPECT_EQ(store_->Get(2)->reason, "name belongs to another player");
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (R{{"CAROL", 300}, {"DAN", 100}}));
    EXPECT_EQ(store_->Submit({"new", "Ann", "t"}).outcome, SubmitOutcome::kAccepted);
    // And opened again, it is left as it is.
    store_ = Open();
    // The four old rows and the one submitted above.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM submission"), std::vector<std::string>{"5"});
}

// A database of schema 2 (as the previous version leaves it: its tables
// without the daily columns) keeps every upload, its state and its file,
// and takes daily games once opened.
TEST_P(StoreTest, ADatabaseOfSchemaTwoKeepsItsUploadsAndTakesDailyGames) {
    const int64_t verified = Played("Ann", 300);
    const int64_t queued = Upload("Bo", "token of bo").id;
    const int64_t refused = Upload("Cy", "token of cy").id;
    // Played has finished Ann's game, so this claims Bo's and Cy's. Cy's is refused, and the
    // Release after it puts Bo's back so that it is queued when the old schema is made.
    for (const Job& j : store_->Claim("w", 5, 60))
        if (j.submission == refused) store_->Finish(j, Verdict::Refused("desync"));
    store_->Release("w");
    store_.reset();
    // The index goes before the columns, as SQLite does not drop a column that an index uses.
    Sql("DROP INDEX submission_daily");
    Sql("ALTER TABLE submission DROP COLUMN daily_late");
    Sql("ALTER TABLE submission DROP COLUMN daily_day");
    Sql("UPDATE store_schema SET version = 2");
    // Taken before the upgrade and compared after it, so a row that is lost, changed or renumbered
    // shows.
    const std::vector<std::string> before = Sql("SELECT id, status, name, score, submitted_at FROM submission ORDER BY id");

    store_ = Open();
    EXPECT_EQ(Sql("SELECT version FROM store_schema"), std::vector<std::string>{"3"});
    EXPECT_EQ(Sql("SELECT id, status, name, score, submitted_at FROM submission ORDER BY id"), before);
    EXPECT_EQ(before.size(), 3u);
    for (const int64_t id : {verified, queued, refused}) {
        EXPECT_EQ(store_->GetFile(id), "replay " + std::to_string(id)) << id;
        // An upload from before the daily columns has no day, which reads as 0.
        EXPECT_EQ(store_->Get(id)->daily_day, 0) << id;
    }
    EXPECT_EQ(Ranking(store_->Table(1, 0, Period::kAll, 10)), (std::vector<std::pair<std::string, int64_t>>{{"Ann", 300}}));
    const std::vector<Job> jobs = store_->Claim("w", 5, 60);
    ASSERT_EQ(Submissions(jobs), std::vector<int64_t>{queued});
    EXPECT_TRUE(store_->Finish(jobs[0], Verdict::Verified(1, 0, "Bo", 100, 2)));
    // The fifth field is the day number. Submitting with it shows that the new columns can be
    // written as well as read.
    const store::SubmitResult daily = store_->Submit({"daily", "Ann", "token of ann", "", kStart / kDay});
    ASSERT_EQ(daily.outcome, SubmitOutcome::kAccepted);
    EXPECT_EQ(store_->Get(daily.id)->daily_day, kStart / kDay);
}

// Daily games rank in their day's table when they arrive during the day or
// within the grace time after it; later ones are kept, marked late, and
// left out.  Each player's best counts; ties go to the earlier upload.
TEST_P(StoreTest, DailyGamesRankInTheirDayOnlyWhenTheyArriveInTime) {
    const int64_t day = kStart / kDay;  // kStart is this day's noon
    int n = 0;
    // Uploads one daily game and verifies at once whatever is due. This relies on an otherwise
    // empty queue, as each claimed job gets this name and score. The counter n keeps the bytes
    // different, so that no game is taken for a duplicate.
    const auto daily = [&](const std::string& name, int64_t score, int64_t of_day) {
        std::string key = name;
        // std::tolower is undefined for negative values, which a plain char can have, so the
        // character passes through unsigned char. All spellings of a name then share one token.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const store::SubmitResult r =
            store_->Submit({"daily " + std::to_string(++n), name, "token of " + key, "", of_day});
        EXPECT_EQ(r.outcome, SubmitOutcome::kAccepted) << name;
        for (const Job& j : store_->Claim("w", 5, 60)) store_->Finish(j, Verdict::Verified(2, 1, name, score, 3));
        return r.id;
    };
    daily("Ann", 100, day);
    Advance(kSecond);
    daily("Bo", 300, day);
    Advance(kSecond);
    daily("Ann", 200, day);
    Played("Zed", 999, 2, 1);  // the same mode and skill, not a daily game
    Advance(kSecond);
    daily("Eve", 300, day);  // Bo's score, later
    // Sets the clock to one second before midnight of the day, wherever it stood: the start of the
    // next day, less now_, less a second.
    Advance(day * kDay + kDay - now_ - kSecond);
    // 400 would lead the table, so its absence below shows that hidden games are left out here
    // too.
    EXPECT_TRUE(store_->Hide(daily("Hid", 400, day), "spam"));
    // The next day's first half hour: still in time for the day before.
    Advance(kSecond + store::kDailyGraceMs - 1);
    const int64_t cy = daily("Cy", 250, day);
    // Played at the same moment as Cy's but for the new day: the day sent with the upload decides
    // the table, not the clock.
    const int64_t next = daily("Fay", 50, day + 1);
    // Now the grace time is over to the millisecond. Dee's 999 would be first if it were in time.
    Advance(1);
    const int64_t late = daily("Dee", 999, day);

    using R = std::vector<std::pair<std::string, int64_t>>;
    const store::TablePage page = store_->DailyPage(day, 0, 100);
    // Bo and Eve tie at 300 and Bo uploaded earlier. Ann is there once with the better of her two
    // games, and Zed, Hid and Dee are missing, so total is 4.
    EXPECT_EQ(Ranking(page.entries), (R{{"Bo", 300}, {"Eve", 300}, {"Cy", 250}, {"Ann", 200}}));
    EXPECT_EQ(page.total, 4);
    // DailyPage takes the day, the offset and the size: two entries from offset 1 are Eve at rank
    // 2 and Cy at rank 3.
    const store::TablePage second = store_->DailyPage(day, 1, 2);
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].name, "Eve");
    EXPECT_EQ(second.entries[0].rank, 2);
    EXPECT_EQ(second.entries[1].id, cy);
    EXPECT_EQ(store_->DailyPage(day + 1, 0, 100).entries.size(), 1u);
    EXPECT_EQ(store_->DailyPage(day + 1, 0, 100).entries[0].id, next);
    EXPECT_EQ(store_->DailyPage(day - 1, 0, 100).total, 0);

    const auto dee = store_->Get(late);
    EXPECT_EQ(dee->status, Status::kVerified);
    EXPECT_EQ(dee->daily_day, day);
    EXPECT_TRUE(dee->daily_late);
    EXPECT_FALSE(store_->Get(cy)->daily_late);
    // Dee's was the last upload, so n still has its number. Being late costs the rank in the daily
    // table, not the file.
    EXPECT_EQ(store_->GetFile(late), "daily " + std::to_string(n));
    // In the ordinary tables a daily game counts as any other.
    EXPECT_EQ(Ranking(store_->Table(2, 1, Period::kAll, 2)), (R{{"Zed", 999}, {"Dee", 999}}));
}

TEST_P(StoreTest, WithoutCreateOnlyADatabaseWithTheTablesIsOpened) {
    store::StoreOptions existing;
    // With create off, an open must find the tables already there and makes none itself.
    existing.create = false;
    EXPECT_EQ(Open(existing)->QueueDepth(), 0);  // the fixture's, with its tables
    if (postgres()) {
        url_ = PgCluster::Get().NewDatabase();
        // The server answers but the database has no tables, so this is a StoreError; the query
        // after it shows that the failed open created none.
        EXPECT_THROW(Open(existing), store::StoreError);
        EXPECT_TRUE(Sql("SELECT tablename FROM pg_tables WHERE schemaname = 'public'").empty());
    } else {
        const std::string missing = scratch_ + "/typo.db";
        url_ = "sqlite:" + missing;
        // SQLite would by default make a file that does not exist. A mistyped path has to fail
        // here and leave no empty database behind.
        EXPECT_THROW(Open(existing), store::StoreUnavailable);
        EXPECT_FALSE(std::ifstream(missing).good());
    }
}

// Each test runs once for each backend. The function at the end turns the parameter into the last
// part of the test's name, such as /sqlite, so a new value may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace store_test
