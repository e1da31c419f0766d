// velkaris-server serve on SQLite, driven over HTTP as a client would: a
// server of its own for every test (a scratch folder, a free port), its
// verifier thread judging the uploads with the game.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "server/server_harness.h"

namespace server_test {
namespace {

using nlohmann::json;

class ServerApi : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = ScratchFolder("api");
        db_ = "sqlite:" + scratch_ + "/scores.db";
        server_ = std::make_unique<Server>(db_, scratch_);
    }
    void TearDown() override {
        server_.reset();
        RemoveFolder(scratch_);
    }

    int port() const { return server_->port(); }
    Reply Upload(const std::string& bytes, const std::string& token) {
        std::map<std::string, std::string> headers;
        if (!token.empty()) headers["X-Velkaris-Token"] = token;
        return Http(port(), "POST", "/api/replays", bytes, headers);
    }
    // Uploads a replay that must be accepted; its id.
    long Accepted(const std::string& bytes, const std::string& token) {
        const Reply r = Upload(bytes, token);
        EXPECT_EQ(r.status, 202) << r.body;
        EXPECT_EQ(Field(r.body, "status"), "queued");
        return std::stol(Field(r.body, "id"));
    }
    json Table(const std::string& mode, const std::string& skill, const std::string& query = "") {
        const Reply r = Http(port(), "GET", "/api/tables/" + mode + "/" + skill + query);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body)["entries"];
    }

    std::string scratch_, db_;
    std::unique_ptr<Server> server_;
};

std::string TokenFor(const std::string& player) { return "secret-of-" + player; }

// "2027-01-15T12:00:00.000Z": digits where the pattern has 9.
bool IsoUtc(const std::string& text) {
    const std::string pattern = "9999-99-99T99:99:99.999Z";
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '9' ? !std::isdigit((unsigned char)text[i]) : text[i] != pattern[i]) return false;
    return true;
}

TEST_F(ServerApi, GoodReplaysAreVerifiedAndRankedInTheirTable) {
    std::map<std::string, long> ids;
    for (const GoodReplay& g : GoodReplays()) ids[g.file] = Accepted(ReplayBytes(g.file), TokenFor(g.player));
    for (const GoodReplay& g : GoodReplays()) {
        const json r = json::parse(AwaitVerdict(port(), ids[g.file]));
        SCOPED_TRACE(g.file);
        EXPECT_EQ(r["status"], "verified");
        EXPECT_EQ(r["reason"], nullptr);
        EXPECT_EQ(r["mode"], g.mode);
        EXPECT_EQ(r["skill"], g.skill);
        EXPECT_EQ(r["name"], g.player);
        EXPECT_EQ(r["score"], g.score);
        EXPECT_EQ(r["height"], g.height);
    }
    // Two games in Classic hard: the higher score first.
    const json classic = Table("classic", "hard");
    ASSERT_EQ(classic.size(), 2u) << classic;
    const char* const order[] = {"classic-hard-HZZPSJ-364.rpl", "classic-hard-SA-132.rpl"};
    for (int i = 0; i < 2; ++i) {
        const GoodReplay& g = *std::find_if(GoodReplays().begin(), GoodReplays().end(),
                                            [&](const GoodReplay& r) { return r.file == order[i]; });
        EXPECT_EQ(classic[i]["rank"], i + 1);
        EXPECT_EQ(classic[i]["name"], g.player);
        EXPECT_EQ(classic[i]["score"], g.score);
        EXPECT_EQ(classic[i]["height"], g.height);
        EXPECT_EQ(classic[i]["id"], ids[g.file]);
        EXPECT_TRUE(IsoUtc(classic[i]["verified_at"].get<std::string>())) << classic[i];
    }
    EXPECT_EQ(Table("classic", "hard", "?period=today"), classic);
    EXPECT_EQ(Table("classic", "hard", "?period=all"), classic);
    EXPECT_EQ(Table("arcade", "easy").size(), 1u);
    EXPECT_EQ(Table("adrenaline", "easy")[0]["name"], "MJ");
    EXPECT_TRUE(Table("adrenaline", "hard").empty());
    EXPECT_EQ(Http(port(), "GET", "/api/tables/classic/hard?period=week").status, 400);

    // The file comes back as it was sent, as a download.
    const GoodReplay& first = GoodReplays()[0];
    Reply file = Http(port(), "GET", "/api/replays/" + std::to_string(ids[first.file]) + "/file");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, ReplayBytes(first.file));
    EXPECT_EQ(file.headers["content-type"], "application/octet-stream");
    EXPECT_EQ(file.headers["content-disposition"].rfind("attachment", 0), 0u);

    const Reply metrics = Http(port(), "GET", "/metrics");
    EXPECT_NE(metrics.body.find("velkaris_replays_verified 4\n"), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find("velkaris_queue_depth 0\n"), std::string::npos);
    EXPECT_NE(metrics.body.find("velkaris_http_requests_total{status=\"202\"} 4\n"), std::string::npos);
    EXPECT_NE(metrics.body.find("velkaris_http_request_duration_seconds_count"), std::string::npos);

    // One line per request and per job, and never a token.
    const std::string log = server_->process().Log();
    EXPECT_NE(log.find("\"event\":\"job\""), std::string::npos);
    EXPECT_NE(log.find("\"path\":\"/api/replays\""), std::string::npos);
    EXPECT_EQ(log.find("secret-of-"), std::string::npos);
}

TEST_F(ServerApi, TheSameBytesAgainGetTheFirstId) {
    const std::string bytes = ReplayBytes(GoodReplays()[3].file);
    const long id = Accepted(bytes, TokenFor("SA"));
    // Whatever token comes with them; 202 while the first waits, 200 after.
    const Reply again = Upload(bytes, "another");
    EXPECT_TRUE(again.status == 202 || again.status == 200) << again.status;
    EXPECT_EQ(Field(again.body, "id"), std::to_string(id));
    AwaitVerdict(port(), id);
    const Reply later = Upload(bytes, TokenFor("SA"));
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(Field(later.body, "id"), std::to_string(id));
    EXPECT_EQ(Field(later.body, "status"), "verified");
    EXPECT_EQ(Table("classic", "hard").size(), 1u);
}

// A replay changed after its game: the verifier refuses it with the reason.
// One whose header cannot be a game's is refused at once, and kept with its
// reason like the others; only an empty or oversized upload is not stored.
TEST_F(ServerApi, TamperedReplaysAreRefused) {
    const std::string good = ReplayBytes("classic-hard-SA-132.rpl");
    auto word = [](std::string b, size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto name = [](std::string b, const char* n) {
        std::memset(&b[16], 0, 8);
        std::memcpy(&b[16], n, std::min<size_t>(8, std::strlen(n)));
        return b;
    };
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (char& c : noise) c = (char)random();
    struct Case {
        const char* what;
        std::string bytes;
        int status;          // of the upload
        const char* reason;  // the refusal's reason begins so; none when not stored
    };
    const char* kNotAGame = "not a replay: it names no game mode and skill";
    const char* kBadName = "bad name: the name holds a character";
    const Case cases[] = {
        {"score edited", word(good, 8, 133), 202, "score differs"},
        {"height edited", word(good, 12, 500), 202, "height differs"},
        {"cut short", good.substr(0, 52 + 6), 202, "cut short"},  // 3 of its 7 pairs
        {"input added", good + std::string("\xff\x01", 2), 202, "extra input"},
        {"mode 7", word(good, 24, 7), 200, kNotAGame},
        {"skill 2", word(good, 28, 2), 200, kNotAGame},
        {"script in the name", name(good, "<script>"), 200, kBadName},
        {"quotes in the name", name(good, "A\"B'"), 200, kBadName},
        {"no name", name(good, ""), 200, "bad name: the replay has no player name"},
        {"header cut", good.substr(0, 51), 200, "not a replay: shorter than a replay header"},
        {"random bytes", noise, 200, "not a replay"},
        {"empty", "", 400, nullptr},
        {"2 MiB", good + std::string(2 << 20, '\0'), 413, nullptr},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No token: a refused upload claims no name and needs none.
        const Reply r = Upload(c.bytes, c.status == 202 ? TokenFor("SA") : "");
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.reason) {
            ++stored;
            const int64_t id = std::stol(Field(r.body, "id"));
            EXPECT_EQ(id, stored);
            const std::string verdict = AwaitVerdict(port(), id);
            EXPECT_EQ(Field(verdict, "status"), "refused") << verdict;
            EXPECT_EQ(Field(verdict, "reason").rfind(c.reason, 0), 0u) << verdict;
            EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(id) + "/file").body, c.bytes);
            // Sent again, it is the same kept refusal.
            const Reply again = Upload(c.bytes, "");
            EXPECT_EQ(again.status, 200) << again.body;
            EXPECT_EQ(Field(again.body, "id"), std::to_string(id));
        } else {
            EXPECT_FALSE(Field(r.body, "error").empty());
            EXPECT_EQ(r.body.find('\n'), std::string::npos);
        }
    }
    EXPECT_TRUE(Table("classic", "hard").empty());
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(stored + 1)).status, 404);
    // Each refusal is counted under its reason.
    const std::string metrics = Http(port(), "GET", "/metrics").body;
    EXPECT_NE(metrics.find("velkaris_replays_refused{reason=\"bad name: the replay has no player name\"} 1"),
              std::string::npos)
        << metrics;
}

TEST_F(ServerApi, ANameBelongsToItsFirstToken) {
    const std::string bytes = ReplayBytes("arcade-easy-VWZNEBK-6.rpl");
    Accepted(bytes, "mine");
    // Another game under that name (other bytes): only with the same token.
    const std::string other = bytes + std::string("\x01\x00", 2);
    const Reply without = Upload(other, "");
    EXPECT_EQ(without.status, 409);
    const Reply wrong = Upload(other, "yours");
    EXPECT_EQ(wrong.status, 409);
    EXPECT_NE(Field(wrong.body, "error").find("VWZNEBK"), std::string::npos) << wrong.body;
    // Names compare without case: the same letters in lower case are not
    // free either (the keyboard types capitals only, so a header in lower
    // case is refused before the name check).
    EXPECT_EQ(Upload(other, "mine").status, 202);
    // A name nobody holds still needs a token.
    EXPECT_EQ(Upload(ReplayBytes("classic-hard-SA-132.rpl"), "").status, 409);
}

TEST_F(ServerApi, BadPathsAndMethodsGetAnErrorNeverAFile) {
    Accepted(ReplayBytes("classic-hard-SA-132.rpl"), "t");
    struct Case {
        const char* method;
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/replays/0", 400},
        {"GET", "/api/replays/abc", 400},
        {"GET", "/api/replays/-1", 400},
        {"GET", "/api/replays/1x", 400},
        {"GET", "/api/replays/99999999999999999999", 400},
        {"GET", "/api/replays/2", 404},
        {"GET", "/api/replays/2/file", 404},
        {"GET", "/api/replays/1/other", 404},
        {"GET", "/api/replays", 405},
        {"DELETE", "/api/replays/1", 405},
        {"PUT", "/index.html", 405},
        {"POST", "/metrics", 405},
        {"GET", "/api/tables/classic", 404},
        {"GET", "/api/tables/solo/easy", 404},
        {"GET", "/api/tables/classic/medium", 404},
        {"GET", "/api/nothing", 404},
        {"GET", "/..%2f..%2fetc%2fpasswd", 404},
        {"GET", "/js/..%2f..%2fserve.log", 404},
        {"GET", "/../serve.log", 404},
        {"GET", "/%2e%2e/scores.db", 404},
        {"GET", "/site/index.html", 404},
        {"GET", "/js", 404},
        {"GET", "//etc/passwd", 404},
        {"GET", "*", 400},
        {"GET", "/index.html\\..\\..\\serve.log", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        Reply r = Http(port(), c.method, c.target);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.headers["content-type"], "application/json");
        EXPECT_FALSE(Field(r.body, "error").empty()) << r.body;
    }
    // The site's own files are served.
    for (const char* target : {"/", "/index.html", "/js/app.js", "/?x=1"}) {
        const Reply r = Http(port(), "GET", target);
        EXPECT_EQ(r.status, 200) << target;
    }
    EXPECT_EQ(Http(port(), "GET", "/").headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(Http(port(), "GET", "/js/app.js").headers["content-type"], "text/javascript; charset=utf-8");
}

// A site with the public tables page (the web build's) has it as its front
// page; the game stays at /index.html.
TEST_F(ServerApi, TheTablesPageIsTheFrontPageWhenTheSiteHasOne) {
    const std::string scratch = ScratchFolder("front");
    std::filesystem::create_directories(scratch + "/site");
    std::ofstream(scratch + "/site/tables.html") << "<!doctype html><title>Tables</title>\n";
    {
        Server with_tables("sqlite:" + scratch + "/scores.db", scratch);
        for (const char* target : {"/", "/?x=1", "/tables.html"}) {
            const Reply r = Http(with_tables.port(), "GET", target);
            EXPECT_EQ(r.status, 200) << target;
            EXPECT_NE(r.body.find("<title>Tables</title>"), std::string::npos) << target;
        }
        const Reply game = Http(with_tables.port(), "GET", "/index.html");
        EXPECT_NE(game.body.find("<title>Velkaris</title>"), std::string::npos);
    }
    RemoveFolder(scratch);
    // Without one, / is the site's index.html.
    EXPECT_NE(Http(port(), "GET", "/").body.find("<title>Velkaris</title>"), std::string::npos);
}

TEST_F(ServerApi, AdminHidesAndShowsAGameInTheTables) {
    const long high = Accepted(ReplayBytes("classic-hard-HZZPSJ-364.rpl"), "h");
    const long low = Accepted(ReplayBytes("classic-hard-SA-132.rpl"), "s");
    AwaitVerdict(port(), high);
    AwaitVerdict(port(), low);
    std::string out;
    ASSERT_EQ(Admin(db_, {"hide", std::to_string(high), "--reason", "cheating, reported"}, &out), 0) << out;
    json table = Table("classic", "hard");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]["id"], low);
    EXPECT_EQ(table[0]["rank"], 1);
    ASSERT_EQ(Admin(db_, {"list"}, &out), 0);
    EXPECT_NE(out.find(std::to_string(high) + "\tHZZPSJ\t364\tcheating, reported"), std::string::npos) << out;
    // The game itself is still there.
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(high)).status, 200);
    ASSERT_EQ(Admin(db_, {"unhide", std::to_string(high)}, &out), 0) << out;
    table = Table("classic", "hard");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0]["id"], high);
    ASSERT_EQ(Admin(db_, {"list"}, &out), 0);
    EXPECT_EQ(out, "");
    // Unknown ids and missing reasons are refused.
    EXPECT_EQ(Admin(db_, {"hide", "999", "--reason", "x"}, &out), 1);
    EXPECT_EQ(Admin(db_, {"hide", std::to_string(low)}, &out), 2);
    EXPECT_EQ(Admin(db_, {"unhide", "abc"}, &out), 2);
}

TEST_F(ServerApi, StopsOnSigtermAfterAnsweringAndReleasing) {
    const long id = Accepted(ReplayBytes("classic-hard-SA-132.rpl"), "t");
    AwaitVerdict(port(), id);
    server_->process().Signal(SIGTERM);
    const int status = server_->process().Wait(20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = server_->process().Log();
    EXPECT_NE(log.find("\"event\":\"worker stopped\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"event\":\"stopped\""), std::string::npos);
    EXPECT_EQ(Http(port(), "GET", "/", "", {}, 1).status, 0);
}

// Killed (SIGKILL: a crash, the out-of-memory killer) in the middle of
// uploads and of verifying: after a restart every upload that was answered
// is there whole and gets its verdict, and one that was not answered is
// either there whole or not at all, never half stored.
TEST_F(ServerApi, AServeKilledAmidUploadsKeepsEveryAnsweredOneWhole) {
    struct Sent {
        std::string bytes, token;
        const char* status;  // the verdict it must end with
        Reply reply;
    };
    std::vector<Sent> sent;
    std::mt19937 random(11);
    for (int i = 0; i < 244; ++i) {
        const GoodReplay& g = GoodReplays()[i % 4];
        std::string b = ReplayBytes(g.file);
        const uint32_t n = (uint32_t)i;
        if (i < 4) {
            sent.push_back({b, TokenFor(g.player), "verified", {}});
        } else if (i % 3 == 0) {  // played again and refused
            const uint32_t score = (uint32_t)g.score + n;
            std::memcpy(&b[8], &score, 4);
            sent.push_back({b, TokenFor(g.player), "refused", {}});
        } else if (i % 3 == 1) {  // refused at the upload
            const uint32_t mode = 7 + n;
            std::memcpy(&b[24], &mode, 4);
            sent.push_back({b, "", "refused", {}});
        } else {  // too short for a header, refused at the upload
            std::string noise(10 + i % 40, '\0');
            for (char& c : noise) c = (char)random();
            sent.push_back({noise, "", "refused", {}});
        }
    }
    std::atomic<size_t> next{0}, answered{0};
    auto client = [&] {
        for (size_t i; (i = next++) < sent.size();) {
            std::map<std::string, std::string> headers;
            if (!sent[i].token.empty()) headers["X-Velkaris-Token"] = sent[i].token;
            sent[i].reply = Http(port(), "POST", "/api/replays", sent[i].bytes, headers, 5);
            if (sent[i].reply.status / 100 == 2) ++answered;
        }
    };
    std::vector<std::thread> clients;
    for (int k = 0; k < 8; ++k) clients.emplace_back(client);
    const auto t0 = std::chrono::steady_clock::now();
    while (answered < sent.size() / 4 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->process().Signal(SIGKILL);
    ASSERT_NE(server_->process().Wait(10), -1);
    for (std::thread& t : clients) t.join();
    const size_t before_kill = answered;
    EXPECT_LT(before_kill, sent.size()) << "the kill came after the last upload";

    Server again(db_, scratch_ + "/again");
    size_t kept = 0;
    std::vector<long> ids(sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const Sent& s = sent[i];
        SCOPED_TRACE("upload " + std::to_string(i) + ": " + s.reply.body);
        std::map<std::string, std::string> headers;
        if (!s.token.empty()) headers["X-Velkaris-Token"] = s.token;
        const Reply r = Http(again.port(), "POST", "/api/replays", s.bytes, headers);
        ASSERT_EQ(r.status / 100, 2) << r.body;
        const bool duplicate = Field(r.body, "duplicate") == "true";
        if (s.reply.status / 100 == 2) {
            EXPECT_TRUE(duplicate);
            EXPECT_EQ(Field(r.body, "id"), Field(s.reply.body, "id"));
        }
        kept += duplicate;
        ids[i] = std::stol(Field(r.body, "id"));
        EXPECT_EQ(Http(again.port(), "GET", "/api/replays/" + std::to_string(ids[i]) + "/file").body, s.bytes);
    }
    EXPECT_GE(kept, before_kill);

    // Every one is judged as it should be, except at most the one the killed
    // verifier was playing: its lease (two minutes) has to run out first.
    std::vector<std::string> verdicts(sent.size());
    size_t waiting = sent.size();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         waiting > 1 && std::chrono::steady_clock::now() < until;) {
        waiting = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (verdicts[i] == "verified" || verdicts[i] == "refused") continue;
            verdicts[i] = Field(Http(again.port(), "GET", "/api/replays/" + std::to_string(ids[i])).body, "status");
            waiting += verdicts[i] == "queued";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LE(waiting, 1u);
    for (size_t i = 0; i < sent.size(); ++i) {
        if (verdicts[i] == "queued") continue;
        EXPECT_EQ(verdicts[i], sent[i].status) << "upload " << i;
    }
}

}  // namespace
}  // namespace server_test
