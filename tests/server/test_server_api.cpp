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

#include "core/daily.h"
#include "core/state.h"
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
    // Two games in Classic easy: the higher score first.
    const json classic = Table("classic", "easy");
    ASSERT_EQ(classic.size(), 2u) << classic;
    const char* const order[] = {"classic-easy-ANN-604.rpl", "classic-easy-BO-380.rpl"};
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
    EXPECT_EQ(Table("classic", "easy", "?period=today"), classic);
    EXPECT_EQ(Table("classic", "easy", "?period=all"), classic);
    EXPECT_EQ(Table("arcade", "easy").size(), 1u);
    EXPECT_EQ(Table("adrenaline", "easy")[0]["name"], "CY");
    EXPECT_TRUE(Table("adrenaline", "hard").empty());
    EXPECT_EQ(Http(port(), "GET", "/api/tables/classic/easy?period=week").status, 400);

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
    const long id = Accepted(bytes, TokenFor("BO"));
    // Whatever token comes with them; 202 while the first waits, 200 after.
    const Reply again = Upload(bytes, "another");
    EXPECT_TRUE(again.status == 202 || again.status == 200) << again.status;
    EXPECT_EQ(Field(again.body, "id"), std::to_string(id));
    AwaitVerdict(port(), id);
    const Reply later = Upload(bytes, TokenFor("BO"));
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(Field(later.body, "id"), std::to_string(id));
    EXPECT_EQ(Field(later.body, "status"), "verified");
    EXPECT_EQ(Table("classic", "easy").size(), 1u);
}

std::string Word(std::string b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
}

std::string Named(std::string b, const char* n) {
    std::memset(&b[16], 0, 8);
    std::memcpy(&b[16], n, std::min<size_t>(8, std::strlen(n)));
    return b;
}

// A replay changed after its game: the verifier refuses it with the reason,
// and its file is never served.  One whose header cannot be a game's, or
// asks for physics of its own, is refused at once and not stored at all.
TEST_F(ServerApi, TamperedReplaysAreRefused) {
    const std::string good = ReplayBytes("classic-easy-BO-380.rpl");
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (char& c : noise) c = (char)random();
    struct Case {
        const char* what;
        std::string bytes;
        int status;          // of the upload
        const char* reason;  // the refusal's reason (or the error) begins so
    };
    const char* kNotAGame = "not a replay: it names no game mode and skill";
    const char* kBadName = "bad name: the name holds a character";
    const char* kPhysics = "non-standard physics";
    const Case cases[] = {
        {"score edited", Word(good, 8, 133), 202, "score differs"},
        {"cut short", good.substr(0, 52 + 6), 202, "cut short"},  // 3 of its pairs
        {"input added", good + std::string("\xff\x01", 2), 202, "extra input"},
        {"mode 7", Word(good, 24, 7), 422, kNotAGame},
        {"skill 2", Word(good, 28, 2), 422, kNotAGame},
        {"script in the name", Named(good, "<script>"), 422, kBadName},
        {"quotes in the name", Named(good, "A\"B'"), 422, kBadName},
        {"no name", Named(good, ""), 422, "bad name: the replay has no player name"},
        {"no letter in the name", Named(good, " - -"), 422, "bad name: the name holds no letter"},
        {"header cut", good.substr(0, 51), 422, "not a replay: shorter than a replay header"},
        {"random bytes", noise, 422, "not a replay"},
        // The ship's gravity pointing up, and each other physics word.
        {"ship gravity up", Word(good, 44, (uint32_t)-3276), 422, kPhysics},
        {"ship gravity across", Word(good, 40, 100), 422, kPhysics},
        {"particle gravity across", Word(good, 32, 1), 422, kPhysics},
        {"particle gravity down", Word(good, 36, 2622), 422, kPhysics},
        {"empty", "", 400, nullptr},
        {"2 MiB", good + std::string(2 << 20, '\0'), 413, nullptr},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = Upload(c.bytes, TokenFor("BO"));
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 202) {
            ++stored;
            const int64_t id = std::stol(Field(r.body, "id"));
            EXPECT_EQ(id, stored);
            const std::string verdict = AwaitVerdict(port(), id);
            EXPECT_EQ(Field(verdict, "status"), "refused") << verdict;
            EXPECT_EQ(Field(verdict, "reason").rfind(c.reason, 0), 0u) << verdict;
            EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(id) + "/file").status, 404);
            // Sent again, it is the same kept refusal.
            const Reply again = Upload(c.bytes, "");
            EXPECT_EQ(again.status, 200) << again.body;
            EXPECT_EQ(Field(again.body, "id"), std::to_string(id));
        } else {
            const std::string error = json::parse(r.body)["error"];
            if (c.reason) {
                EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
            }
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(r.body.find('\n'), std::string::npos);
        }
    }
    EXPECT_TRUE(Table("classic", "easy").empty());
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(stored + 1)).status, 404);
    // Each refusal is counted under its reason: the played ones as stored,
    // the others as turned away, each logged once with the client.
    const std::string metrics = Http(port(), "GET", "/metrics").body;
    EXPECT_NE(metrics.find("velkaris_replays_refused{reason=\"cut short\"} 1"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("velkaris_uploads_rejected_total{reason=\"non-standard physics\"} 4"), std::string::npos)
        << metrics;
    // (the random bytes name no game either)
    EXPECT_NE(metrics.find("velkaris_uploads_rejected_total{reason=\"" + std::string(kNotAGame) + "\"} 3"),
              std::string::npos);
    const std::string log = server_->process().Log();
    size_t lines = 0;
    for (size_t at = log.find("\"event\":\"upload rejected\""); at != std::string::npos;
         at = log.find("\"event\":\"upload rejected\"", at + 1))
        ++lines;
    EXPECT_EQ(lines, 12u);
}

// The same game whatever its unchecked bytes, its name or its uploader: a
// copy comes back as the first upload, and is neither ranked under a new
// name nor verified again.
TEST_F(ServerApi, TheSameGameUnderOtherBytesOrAnotherNameIsADuplicate) {
    const std::string good = ReplayBytes("classic-easy-BO-380.rpl");
    const long id = Accepted(good, TokenFor("BO"));
    AwaitVerdict(port(), id);
    // The pairs from the header on: (count, input).
    auto pairs = [&](const std::function<void(std::string*)>& change) {
        std::string b = good;
        std::string body = b.substr(52);
        change(&body);
        return b.substr(0, 52) + body;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string token;
    };
    const Case cases[] = {
        {"renamed", Named(good, "CAROL"), TokenFor("CAROL")},
        {"renamed with a space", Named(good, " BO"), TokenFor("CAROL")},
        {"format word", Word(good, 0, 2), TokenFor("CAROL")},
        {"reserved word", Word(good, 48, 12345), TokenFor("CAROL")},
        {"score and height", Word(Word(good, 8, 9999), 12, 999), TokenFor("BO")},
        {"padding after the last pair", good + std::string(2000, '\0'), TokenFor("CAROL")},
        {"bits the flight never reads", pairs([](std::string* b) {
             for (size_t i = 1; i < b->size() && (*b)[i - 1]; i += 2) (*b)[i] |= 0x0e;
         }),
         TokenFor("CAROL")},
        {"fast without a turn, left with right", pairs([](std::string* b) {
             for (size_t i = 1; i < b->size() && (*b)[i - 1]; i += 2) {
                 if ((*b)[i] & 0x20) (*b)[i] |= 0x10;
                 else if (!((*b)[i] & 0x10)) (*b)[i] |= 0x40;
             }
         }),
         TokenFor("CAROL")},
        {"a count-0 pair inside", pairs([](std::string* b) { b->insert(2, std::string(2, '\0')); b->resize(2000); }),
         TokenFor("CAROL")},
        {"a run split in two", pairs([](std::string* b) {
             // The first pair of two frames or more becomes two pairs.
             size_t i = 0;
             while ((unsigned char)(*b)[i] < 2) i += 2;
             const char input = (*b)[i + 1];
             (*b)[i] = (char)((unsigned char)(*b)[i] - 1);
             b->insert(i + 2, std::string{'\x01', input});
             b->resize(2000);
         }),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.bytes, good);
        const Reply r = Upload(c.bytes, c.token);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Field(r.body, "id"), std::to_string(id));
        EXPECT_EQ(Field(r.body, "duplicate"), "true");
    }
    // Another seed is another game.
    EXPECT_EQ(Upload(Word(good, 4, 12345), TokenFor("BO")).status, 202);
    const json table = Table("classic", "easy");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]["name"], "BO");
    EXPECT_EQ(table[0]["id"], id);
}

TEST_F(ServerApi, TablesComeInPagesAndPlayersFindTheirPlace) {
    std::vector<long> ids;
    for (const GoodReplay& g : GoodReplays()) ids.push_back(Accepted(ReplayBytes(g.file), TokenFor(g.player)));
    for (long id : ids) AwaitVerdict(port(), id);
    // Classic easy: ANN 604, then BO 380.
    const auto page = [&](const std::string& query) {
        const Reply r = Http(port(), "GET", "/api/tables/classic/easy" + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return json::parse(r.body);
    };
    json p = page("?limit=1");
    EXPECT_EQ(p["total"], 2);
    EXPECT_EQ(p["offset"], 0);
    ASSERT_EQ(p["entries"].size(), 1u);
    EXPECT_EQ(p["entries"][0]["name"], "ANN");
    p = page("?period=all&offset=1&limit=1");
    ASSERT_EQ(p["entries"].size(), 1u);
    EXPECT_EQ(p["entries"][0]["name"], "BO");
    EXPECT_EQ(p["entries"][0]["rank"], 2);
    EXPECT_EQ(p["offset"], 1);
    EXPECT_TRUE(page("?offset=2")["entries"].empty());
    EXPECT_EQ(page("?limit=100")["entries"].size(), 2u);
    for (const char* bad : {"?limit=0", "?limit=101", "?limit=-1", "?limit=x", "?offset=-1", "?offset=1e3"}) {
        EXPECT_EQ(Http(port(), "GET", std::string("/api/tables/classic/easy") + bad).status, 400) << bad;
    }

    const Reply bo = Http(port(), "GET", "/api/players/bo");
    ASSERT_EQ(bo.status, 200) << bo.body;
    const json player = json::parse(bo.body);
    EXPECT_EQ(player["name"], "BO");
    ASSERT_EQ(player["tables"].size(), 2u) << player;
    for (const auto& t : player["tables"]) {
        EXPECT_EQ(t["mode"], "classic");
        EXPECT_EQ(t["skill"], "easy");
        EXPECT_EQ(t["rank"], 2);
        EXPECT_EQ(t["score"], 380);
        EXPECT_EQ(t["id"], ids[3]);
    }
    EXPECT_EQ(player["tables"][0]["period"], "all");
    EXPECT_EQ(player["tables"][1]["period"], "today");
    EXPECT_EQ(json::parse(Http(port(), "GET", "/api/players/%20C%20y").body)["name"], "CY");
    for (const char* unknown : {"/api/players/NOBODY", "/api/players/%zz", "/api/players/", "/api/players/%20"})
        EXPECT_EQ(Http(port(), "GET", unknown).status, 404) << unknown;
}

TEST_F(ServerApi, ANameBelongsToItsFirstToken) {
    const std::string bytes = ReplayBytes("arcade-easy-VWZNEBK-6.rpl");
    // Claimed once its game is verified.
    AwaitVerdict(port(), Accepted(bytes, "mine"));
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
    EXPECT_EQ(Upload(ReplayBytes("classic-easy-BO-380.rpl"), "").status, 409);
    // A token holds three names at most (a game is verified under the
    // name in its header: the name is not played).
    const std::pair<const char*, const char*> games[] = {
        {"classic-easy-ANN-604.rpl", "AL"}, {"classic-easy-BO-380.rpl", "BEA"}, {"adrenaline-easy-CY-682.rpl", "CID"}};
    for (const auto& [file, name] : games) {
        const std::string verdict = AwaitVerdict(port(), Accepted(Named(ReplayBytes(file), name), "many"));
        EXPECT_EQ(Field(verdict, "status"), "verified") << verdict;
    }
    const Reply fourth = Upload(Named(Word(ReplayBytes("classic-easy-BO-380.rpl"), 4, 777), "DOT"), "many");
    EXPECT_EQ(fourth.status, 409) << fourth.body;
    EXPECT_NE(Field(fourth.body, "error").find("3 names"), std::string::npos) << fourth.body;
}

TEST_F(ServerApi, BadPathsAndMethodsGetAnErrorNeverAFile) {
    Accepted(ReplayBytes("classic-easy-BO-380.rpl"), "t");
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

// Today's daily game, recorded by the runner (the server and this test read
// the same UTC clock), is verified and ranked in today's daily table; a
// daily game of a day still to come is refused at once and not stored.
TEST_F(ServerApi, TodaysDailyGameIsRankedAndOneOfTomorrowIsRefused) {
    const std::string run = scratch_ + "/run";
    std::filesystem::copy(VELKARIS_RUN_DIR, run, std::filesystem::copy_options::recursive);
    GlobalStateRecord g;
    Settings_Defaults(&g);
    std::strcpy(g.playerName, "DAY");
    std::ofstream(run + "/Velkaris.cfg", std::ios::binary).write((const char*)&g, sizeof g);
    const std::string sim = std::string(VELKARIS_SIM_PATH) + " run --dir '" + run +
                            "' --start daily --frames 20000 --until-game-over >'" + run + "/sim.log' 2>&1";
    ASSERT_EQ(std::system(sim.c_str()), 0);
    std::ifstream in(run + "/replay0", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 52u);
    const int64_t today = TodayUtc();
    const DailyGame game = DailyGameOf(today);

    const long id = Accepted(bytes, TokenFor("DAY"));
    const json verdict = json::parse(AwaitVerdict(port(), id));
    EXPECT_EQ(verdict["status"], "verified") << verdict;
    EXPECT_EQ(verdict["daily"], FormatDate(today));
    EXPECT_EQ(verdict["late"], false);

    const char* const modes[] = {"", "classic", "arcade", "adrenaline"};
    for (const std::string& path : {std::string("today"), FormatDate(today)}) {
        const Reply r = Http(port(), "GET", "/api/daily/" + path);
        ASSERT_EQ(r.status, 200) << r.body;
        const json t = json::parse(r.body);
        EXPECT_EQ(t["date"], FormatDate(today));
        EXPECT_EQ(t["day"], today);
        EXPECT_EQ(t["mode"], modes[game.mode]);
        EXPECT_EQ(t["skill"], game.skill ? "hard" : "easy");
        EXPECT_EQ(t["offset"], 0);
        EXPECT_EQ(t["total"], 1);
        ASSERT_EQ(t["entries"].size(), 1u) << t;
        EXPECT_EQ(t["entries"][0]["id"], id);
        EXPECT_EQ(t["entries"][0]["name"], "DAY");
        EXPECT_EQ(t["entries"][0]["rank"], 1);
        EXPECT_TRUE(t["entries"][0].contains("verified_at"));
    }
    const Reply yesterday = Http(port(), "GET", "/api/daily/" + FormatDate(today - 1));
    EXPECT_EQ(yesterday.status, 200) << yesterday.body;
    EXPECT_EQ(json::parse(yesterday.body)["total"], 0);

    // Dates that are no date, or outside the days kept: 4xx with a reason.
    struct Bad {
        std::string path;
        int status;
    };
    for (const Bad& b : {Bad{"2026-13-01", 400}, Bad{"2026-1-01", 400}, Bad{"today%00", 400}, Bad{"", 400},
                         Bad{"2025-12-31", 404}, Bad{FormatDate(today + 1), 404}, Bad{"today?limit=0", 400},
                         Bad{"today?offset=-1", 400}}) {
        const Reply r = Http(port(), "GET", "/api/daily/" + b.path);
        EXPECT_EQ(r.status, b.status) << b.path << ": " << r.body;
        EXPECT_NE(Field(r.body, "error"), "null") << b.path;
    }
    EXPECT_EQ(Http(port(), "POST", "/api/daily/today").status, 405);

    // The same game claiming tomorrow: its seed, mode and skill.
    const DailyGame next = DailyGameOf(today + 1);
    std::string forged = bytes;
    const int32_t words[] = {(int32_t)next.seed, next.mode, next.skill};
    std::memcpy(&forged[4], &words[0], 4);
    std::memcpy(&forged[24], &words[1], 4);
    std::memcpy(&forged[28], &words[2], 4);
    const Reply refused = Upload(forged, TokenFor("DAY"));
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(Field(refused.body, "error"), "a daily game of a day that has not begun");
    const Reply metrics = Http(port(), "GET", "/metrics");
    EXPECT_NE(metrics.body.find("velkaris_uploads_rejected_total{reason=\"a daily game of a day that has not begun\"} 1"),
              std::string::npos);
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(id + 1)).status, 404) << "nothing stored";
}

TEST_F(ServerApi, AdminHidesBansTakesDownAndReleasesAndLogsEachAction) {
    const long high = Accepted(ReplayBytes("classic-easy-ANN-604.rpl"), "h");
    const long low = Accepted(ReplayBytes("classic-easy-BO-380.rpl"), "s");
    AwaitVerdict(port(), high);
    AwaitVerdict(port(), low);
    const std::string file = "/api/replays/" + std::to_string(high) + "/file";
    EXPECT_EQ(Http(port(), "GET", file).status, 200);
    std::string out;
    ASSERT_EQ(Admin(db_, {"hide", std::to_string(high), "--reason", "cheating, reported"}, &out), 0) << out;
    json table = Table("classic", "easy");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]["id"], low);
    EXPECT_EQ(table[0]["rank"], 1);
    EXPECT_EQ(Http(port(), "GET", file).status, 404);  // a hidden game's file is not served
    ASSERT_EQ(Admin(db_, {"list"}, &out), 0);
    EXPECT_NE(out.find(std::to_string(high) + "\tANN\t604\tcheating, reported"), std::string::npos) << out;
    // The game itself is still there.
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(high)).status, 200);
    ASSERT_EQ(Admin(db_, {"unhide", std::to_string(high), "--reason", "checked: fair"}, &out), 0) << out;
    table = Table("classic", "easy");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0]["id"], high);
    ASSERT_EQ(Admin(db_, {"list"}, &out), 0);
    EXPECT_EQ(out, "");

    // A ban by name: the token's games leave the tables, its uploads get 403.
    ASSERT_EQ(Admin(db_, {"ban", "ann", "--reason", "abuse"}, &out), 0) << out;
    EXPECT_EQ(Table("classic", "easy").size(), 1u);
    EXPECT_EQ(Http(port(), "GET", file).status, 404);
    const Reply banned = Upload(ReplayBytes("adrenaline-easy-CY-682.rpl"), "h");
    EXPECT_EQ(banned.status, 403) << banned.body;
    EXPECT_FALSE(Field(banned.body, "error").empty());
    ASSERT_EQ(Admin(db_, {"unban", "--replay", std::to_string(high), "--reason", "appeal"}, &out), 0) << out;
    EXPECT_EQ(Table("classic", "easy").size(), 2u);
    // A takedown: the file is gone for good, the record stays.
    ASSERT_EQ(Admin(db_, {"takedown", std::to_string(low), "--reason", "offensive"}, &out), 0) << out;
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(low) + "/file").status, 404);
    EXPECT_EQ(Http(port(), "GET", "/api/replays/" + std::to_string(low)).status, 200);
    EXPECT_EQ(Table("classic", "easy").size(), 1u);
    ASSERT_EQ(Admin(db_, {"release", "BO", "--reason", "asked"}, &out), 0) << out;
    ASSERT_EQ(Admin(db_, {"log"}, &out), 0);
    const char* const actions[] = {"\thide\treplay ", "\tunhide\treplay ", "\tban\tname ann\tabuse",
                                   "\tunban\treplay ", "\ttakedown\treplay ", "\trelease\tname bo\tasked"};
    size_t at = 0;
    for (const char* action : actions) {
        at = out.find(action, at);
        EXPECT_NE(at, std::string::npos) << action << " in\n" << out;
    }
    EXPECT_TRUE(IsoUtc(out.substr(0, out.find('\t')))) << out;

    // Unknown ids and names, missing reasons and bad words are refused.
    EXPECT_EQ(Admin(db_, {"hide", "999", "--reason", "x"}, &out), 1);
    EXPECT_EQ(Admin(db_, {"ban", "NOBODY", "--reason", "x"}, &out), 1);
    EXPECT_EQ(Admin(db_, {"hide", std::to_string(low)}, &out), 2);
    EXPECT_EQ(Admin(db_, {"unhide", std::to_string(low)}, &out), 2);
    EXPECT_EQ(Admin(db_, {"unhide", "abc", "--reason", "x"}, &out), 2);
    EXPECT_EQ(Admin(db_, {"ban", "--replay", "x", "--reason", "x"}, &out), 2);
    EXPECT_EQ(Admin(db_, {"purge"}, &out), 2);
    // A database that is not there is not made.
    const std::string typo = scratch_ + "/typo.db";
    EXPECT_EQ(Admin("sqlite:" + typo, {"list"}, &out), 1);
    EXPECT_FALSE(std::filesystem::exists(typo));
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
}

TEST_F(ServerApi, StopsOnSigtermAfterAnsweringAndReleasing) {
    const long id = Accepted(ReplayBytes("classic-easy-BO-380.rpl"), "t");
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
        const char* status;  // the verdict it must end with; null: turned away (422), not stored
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
        } else if (i % 3 == 0) {  // another game (input after its end), refused when played
            b += std::string{(char)(1 + i / 4), '\x01'};
            sent.push_back({b, TokenFor(g.player), "refused", {}});
        } else if (i % 3 == 1) {  // refused at the upload
            const uint32_t mode = 7 + n;
            std::memcpy(&b[24], &mode, 4);
            sent.push_back({b, "", nullptr, {}});
        } else {  // too short for a header, refused at the upload
            std::string noise(10 + i % 40, '\0');
            for (char& c : noise) c = (char)random();
            sent.push_back({noise, "", nullptr, {}});
        }
    }
    std::atomic<size_t> next{0}, answered{0};
    auto client = [&] {
        for (size_t i; (i = next++) < sent.size();) {
            std::map<std::string, std::string> headers;
            if (!sent[i].token.empty()) headers["X-Velkaris-Token"] = sent[i].token;
            sent[i].reply = Http(port(), "POST", "/api/replays", sent[i].bytes, headers, 5);
            if (sent[i].reply.status / 100 == 2 || sent[i].reply.status == 422) ++answered;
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
        if (!s.status) {
            EXPECT_EQ(r.status, 422) << r.body;
            kept += s.reply.status == 422;
            continue;
        }
        ASSERT_EQ(r.status / 100, 2) << r.body;
        const bool duplicate = Field(r.body, "duplicate") == "true";
        if (s.reply.status / 100 == 2) {
            EXPECT_TRUE(duplicate);
            EXPECT_EQ(Field(r.body, "id"), Field(s.reply.body, "id"));
        }
        kept += duplicate;
        ids[i] = std::stol(Field(r.body, "id"));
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
            if (!sent[i].status || verdicts[i] == "verified" || verdicts[i] == "refused") continue;
            verdicts[i] = Field(Http(again.port(), "GET", "/api/replays/" + std::to_string(ids[i])).body, "status");
            waiting += verdicts[i] == "queued";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LE(waiting, 1u);
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!sent[i].status || verdicts[i] == "queued") continue;
        EXPECT_EQ(verdicts[i], sent[i].status) << "upload " << i;
        // Stored whole: a verified game's file is served as it was sent.
        if (verdicts[i] == "verified") {
            EXPECT_EQ(Http(again.port(), "GET", "/api/replays/" + std::to_string(ids[i]) + "/file").body, sent[i].bytes);
        }
    }
}

}  // namespace
}  // namespace server_test
