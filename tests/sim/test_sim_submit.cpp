// velkaris-sim submit against a stand-in score server (fake_score_server.py
// beside this file, one per test, on a free port of 127.0.0.1): the line
// printed per file, the exit status, the outbox kept while the server
// cannot be reached and emptied once it answers, and the player's token.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sha256.h"
#include "sim_submit.h"
#include "support.h"

namespace {

using testing_support::ScratchDir;

std::string here() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/'));
}

// Starts the stand-in server in `mode`; stops it on destruction.
class FakeServer {
public:
    explicit FakeServer(const std::string& mode) {
        const std::string port_file = dir_.file("port"), log = dir_.file("log");
        pid_ = fork();
        if (pid_ == 0) {
            const std::string script = here() + "/fake_score_server.py";
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl("/usr/bin/python3", "python3", script.c_str(), "--mode", mode.c_str(), "--port-file",
                  port_file.c_str(), "--log", log.c_str(), (char*)nullptr);
            _exit(127);
        }
        // Up to 20 s for the interpreter to start on a busy machine.
        for (int i = 0; i < 2000 && port_.empty(); ++i) {
            if (access(port_file.c_str(), F_OK) == 0) port_ = dir_.read("port");
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FakeServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return !port_.empty(); }
    std::string url() const { return "http://127.0.0.1:" + port_; }
    // Every request it saw, in order.
    std::vector<std::map<std::string, std::string>> requests() const {
        std::vector<std::map<std::string, std::string>> seen;
        if (access(dir_.file("log").c_str(), F_OK) != 0) return seen;
        const std::string text = dir_.read("log");
        for (size_t at = 0; at < text.size();) {
            const size_t eol = text.find('\n', at);
            std::map<std::string, std::string> entry;
            EXPECT_TRUE(ParseFlatJson(text.substr(at, eol - at), &entry));
            seen.push_back(entry);
            at = eol == std::string::npos ? text.size() : eol + 1;
        }
        return seen;
    }

private:
    ScratchDir dir_;
    pid_t pid_ = -1;
    std::string port_;
};

// A port of 127.0.0.1 that nothing listens on: taken from the system, then
// let go.
std::string closed_url() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs velkaris-sim COMMAND ARGS... with the player folder `dir` as --dir.
Result Sim(const char* command, const ScratchDir& dir, std::vector<std::string> args) {
    ScratchDir io;
    std::vector<std::string> all = {VELKARIS_SIM_PATH, command, "--dir", dir.path()};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = io.file("out"), err = io.file("err");
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = io.read("out");
    r.err = io.read("err");
    return r;
}

Result Submit(const ScratchDir& dir, std::vector<std::string> args) { return Sim("submit", dir, std::move(args)); }

// The names in the player's outbox, or "absent" when there is none.
std::vector<std::string> Outbox(const ScratchDir& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.file("outbox").c_str());
    if (!d) return {"absent"};
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
}

int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

TEST(SimSubmit, EachFileGetsItsVerdictAndTheWorstOneDecidesTheExit) {
    struct Case {
        const char* mode;
        std::vector<std::string> contents;  // one replay file each; kMissing: no file
        std::vector<std::string> wait;
        std::string lines;
        int status;
        int posts;  // replays the server got
    };
    const std::string kMissing = "(missing)";
    const std::string too_big((1u << 20) + 1, 'x');
    const Case cases[] = {
        {"verify", {"game one"}, {}, "A: id 1 verified\n", 0, 1},
        {"chunked", {"game one"}, {}, "A: id 1 verified\n", 0, 1},
        {"verify", {"game one", "REFUSE me"}, {},
         "A: id 1 verified\nB: id 2 refused: the replay does not reach its score\n", 1, 2},
        {"queued", {"game one"}, {"--wait", "1"}, "A: id 1 queued (still waiting)\n", 3, 1},
        // The same game under two names is sent once.
        {"verify", {"game one", "game one"}, {}, "A: id 1 verified\nB: id 1 verified\n", 0, 1},
        // A file that cannot be read is named first; it outranks a verdict still to come.
        {"queued", {"game one", kMissing}, {"--wait", "0"},
         "B: not sent: cannot read it: No such file or directory\nA: id 1 queued (still waiting)\n", 1, 1},
        {"verify", {too_big}, {}, "A: not sent: cannot read it: larger than 1048576 bytes\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.lines.substr(0, 80));
        FakeServer server(c.mode);
        ASSERT_TRUE(server.ready());
        ScratchDir player, files;
        std::vector<std::string> args = {"--server", server.url()};
        args.insert(args.end(), c.wait.begin(), c.wait.end());
        std::string expected = c.lines;
        for (size_t i = 0; i < c.contents.size(); ++i) {
            const std::string name(1, (char)('A' + i));
            if (c.contents[i] != kMissing) files.write(name, c.contents[i]);
            args.push_back(files.file(name));
            const size_t at = expected.find(name + ": ");
            expected.replace(at, 1, files.file(name));
        }
        const Result r = Submit(player, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(Outbox(player), std::vector<std::string>{"absent"});
        int posts = 0;
        for (auto& request : server.requests()) posts += request["method"] == "POST";
        EXPECT_EQ(posts, c.posts);
    }
}

TEST(SimSubmit, RejectionsShowTheServersLineAndDropTheOutboxCopy) {
    const struct {
        const char* mode;
        const char* line;
    } cases[] = {
        {"400", "rejected: token too long (HTTP 400)"},
        {"403", "rejected: this player's uploads are refused (HTTP 403)"},
        {"409", "rejected: the name ACE belongs to another player (HTTP 409)"},
        {"413", "rejected: a replay is at most 1 MiB (HTTP 413)"},
        {"422", "rejected: non-standard physics (HTTP 422)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir player, files;
        files.write("game", "a game");
        // Kept while no server answers...
        ASSERT_EQ(Submit(player, {"--server", closed_url(), files.file("game")}).status, 2);
        const std::string sha = Sha256Hex("a game");
        ASSERT_EQ(Outbox(player), std::vector<std::string>{sha});
        // ...and sent first, refused for good and dropped, once one does.
        FakeServer server(c.mode);
        ASSERT_TRUE(server.ready());
        const Result r = Submit(player, {"--server", server.url(), files.file("game")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, player.file("outbox/" + sha) + ": " + c.line + "\n" + files.file("game") + ": " + c.line + "\n");
        EXPECT_TRUE(Outbox(player).empty());
    }
}

TEST(SimSubmit, AGameThatCannotBeSentWaitsInTheOutboxOnceUntilTheServerTakesIt) {
    ScratchDir player, files;
    files.write("game", std::string("replay\0bytes", 12));
    files.write("copy", std::string("replay\0bytes", 12));
    const std::string sha = Sha256Hex(std::string("replay\0bytes", 12));
    const std::string kept = player.file("outbox/" + sha);

    // Nobody listening: both names of the one game are kept as one copy;
    // a replay kept for later outranks one that could not be read.
    Result r = Submit(player, {files.file("game"), "--server", closed_url(), files.file("copy"), files.file("none")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find(files.file("none") + ": not sent: cannot read it: No such file or directory\n"), 0u) << r.out;
    EXPECT_NE(r.out.find(files.file("game") + ": not sent: cannot connect to 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Connection refused (kept in the outbox)\n"), std::string::npos) << r.out;
    EXPECT_EQ(Outbox(player), std::vector<std::string>{sha});
    EXPECT_EQ(Mode(player.file("outbox")), 0700);
    EXPECT_EQ(player.read("outbox/" + sha), std::string("replay\0bytes", 12));

    // A server without storage (503) and one that fails (500): kept still, once.
    for (const char* mode : {"503", "500"}) {
        FakeServer down(mode);
        ASSERT_TRUE(down.ready());
        r = Submit(player, {"--server", down.url(), files.file("game")});
        EXPECT_EQ(r.status, 2) << mode;
        const std::string why = std::string(mode) == "503" ? "storage unavailable (HTTP 503)" : "internal error (HTTP 500)";
        const std::string line = ": not sent: the server is not taking games: " + why + " (kept in the outbox)\n";
        EXPECT_EQ(r.out, kept + line + files.file("game") + line);
        EXPECT_EQ(Outbox(player), std::vector<std::string>{sha});
        // The bytes the server got are the game's.
        EXPECT_EQ(down.requests().at(0)["sha"], sha);
    }

    // A server that takes connections and never answers: the same, after --timeout.
    {
        FakeServer silent("silent");
        ASSERT_TRUE(silent.ready());
        r = Submit(player, {"--server", silent.url(), "--timeout", "1"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, kept + ": not sent: no answer from 127.0.0.1:" + silent.url().substr(17) +
                             " within 1 s (kept in the outbox)\n");
        EXPECT_EQ(Outbox(player), std::vector<std::string>{sha});
    }

    // Up again: the outbox alone is sent and emptied; then nothing is left.
    FakeServer up("verify");
    ASSERT_TRUE(up.ready());
    r = Submit(player, {"--server", up.url()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kept + ": id 1 verified\n");
    EXPECT_TRUE(Outbox(player).empty());
    r = Submit(player, {"--server", up.url()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "nothing to send: the outbox is empty\n");
}

// 429 is no verdict on the game: it waits in the outbox, and no game is sent
// before the pause the server asked for (Retry-After) is over.
TEST(SimSubmit, TooManyUploadsKeepsTheGamesAndHonoursRetryAfter) {
    ScratchDir player, files;
    files.write("one", "game one");
    files.write("two", "game two");
    const std::string one = Sha256Hex("game one"), two = Sha256Hex("game two");
    {
        FakeServer busy("429");
        ASSERT_TRUE(busy.ready());
        const Result r = Submit(player, {"--server", busy.url(), files.file("one"), files.file("two")});
        EXPECT_EQ(r.status, 2) << r.err;
        const std::string why = ": not sent: the server asks for a pause of 30 s: too many uploads (HTTP 429)";
        EXPECT_EQ(r.out, files.file("one") + why + " (kept in the outbox)\n" + files.file("two") + why +
                             " (kept in the outbox)\n");
        std::vector<std::string> kept = Outbox(player);
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> want = {one, two, "retry-after"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kept, want);
        // One try, then the rest held back with it.
        EXPECT_EQ(busy.requests().size(), 1u);
        EXPECT_EQ(Mode(player.file("outbox/retry-after")), 0600);
    }
    FakeServer up("verify");
    ASSERT_TRUE(up.ready());
    // Within the pause nothing goes, to any server.
    Result r = Submit(player, {"--server", up.url()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(": not sent: the server asked for a pause; try again in "), std::string::npos) << r.out;
    EXPECT_TRUE(up.requests().empty());
    // Once it is over, the outbox goes and the pause is forgotten.
    player.write("outbox/retry-after", std::to_string((long long)time(nullptr) - 1) + "\n");
    r = Submit(player, {"--server", up.url()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Outbox(player).empty());
}

TEST(SimSubmit, AnAnswerThatIsNotWholeHttpKeepsTheReplay) {
    const struct {
        const char* mode;
        const char* why;
    } cases[] = {
        {"huge", "the server's answer is longer than 64 KiB"},
        {"garbage", "the server's answer is not HTTP"},
        {"cut", "the server's answer was cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeServer server(c.mode);
        ASSERT_TRUE(server.ready());
        ScratchDir player, files;
        files.write("game", "a game");
        const Result r = Submit(player, {"--server", server.url(), files.file("game")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, files.file("game") + ": not sent: " + c.why + " (kept in the outbox)\n");
        EXPECT_EQ(Outbox(player), std::vector<std::string>{Sha256Hex("a game")});
    }
}

TEST(SimSubmit, TheTokenIsMadeOnceKeptPrivateSentWithEveryGameAndNeverShown) {
    FakeServer server("verify");
    ASSERT_TRUE(server.ready());
    ScratchDir player, files;
    files.write("one", "first game");
    files.write("two", "second game");
    std::string said;
    for (const char* file : {"one", "two"}) {
        const Result r = Submit(player, {"--server", server.url(), files.file(file)});
        EXPECT_EQ(r.status, 0) << r.err;
        said += r.out + r.err;
    }
    // Nobody else may read the token that holds the player's names.
    EXPECT_EQ(Mode(player.file("public-token")), 0600);
    std::string token = player.read("public-token");
    ASSERT_EQ(token.size(), 65u);
    ASSERT_EQ(token.back(), '\n');
    token.pop_back();
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    int posts = 0;
    for (auto& request : server.requests()) {
        if (request["method"] != "POST") continue;
        ++posts;
        EXPECT_EQ(request["token"], token);
    }
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(said.find(token), std::string::npos);

    // A damaged token file is never replaced: that would lose the names.
    player.write("public-token", "not a token\n");
    const Result r = Submit(player, {"--server", server.url(), files.file("one")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("public-token is not a token (64 or 32 hex digits)"), std::string::npos) << r.err;
    EXPECT_EQ(player.read("public-token"), "not a token\n");
}

// The token shown is the one submit sends; one taken from another machine
// (this tool's 64 digits or the page's 32, in any case) replaces it, the
// replaced one kept aside; text that is not a token changes nothing.
TEST(SimSubmit, TheTokenCommandShowsTheTokenAndImportsOne) {
    FakeServer server("verify");
    ASSERT_TRUE(server.ready());
    ScratchDir player, files;
    files.write("game", "a game");
    Result r = Sim("token", player, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, player.read("public-token"));
    EXPECT_EQ(Mode(player.file("public-token")), 0600);
    const std::string made = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(Sim("token", player, {}).out, r.out);  // made once

    for (const char* bad : {"", "0123", "not a token at all but long enough to look like one, nearly...",
                            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"}) {
        SCOPED_TRACE(bad);
        r = Sim("token", player, {"--import", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        if (*bad) {
            EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;  // never echoed
        }
        EXPECT_EQ(player.read("public-token"), made + "\n");
    }

    const std::string page = "0123456789ABCDEF0123456789abcdef";
    r = Sim("token", player, {"--import", page});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(page), std::string::npos);
    const std::string lower = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(player.read("public-token"), lower + "\n");
    EXPECT_EQ(Mode(player.file("public-token")), 0600);
    EXPECT_EQ(player.read("public-token.previous"), made + "\n");
    EXPECT_EQ(Mode(player.file("public-token.previous")), 0600);
    EXPECT_EQ(Sim("token", player, {}).out, lower + "\n");
    ASSERT_EQ(Submit(player, {"--server", server.url(), files.file("game")}).status, 0);
    EXPECT_EQ(server.requests().at(0)["token"], lower);
}

// Submissions started together on a new folder agree on one token: the
// first to finish making one keeps it, the others take it up, so no game is
// sent under a token the folder then forgets (its names would be lost).
TEST(SimSubmit, SubmissionsStartedTogetherShareTheOneTokenKept) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FakeServer server("verify");
        ASSERT_TRUE(server.ready());
        ScratchDir player, files;
        std::vector<std::thread> runs;
        std::vector<Result> results(8);
        for (size_t i = 0; i < results.size(); ++i) {
            files.write("game" + std::to_string(i), "game " + std::to_string(round) + "." + std::to_string(i));
            runs.emplace_back([&, i] {
                results[i] = Submit(player, {"--server", server.url(), files.file("game" + std::to_string(i))});
            });
        }
        for (std::thread& t : runs) t.join();
        for (const Result& r : results) EXPECT_EQ(r.status, 0) << r.err;
        std::string token = player.read("public-token");
        ASSERT_EQ(token.size(), 65u);
        token.pop_back();
        std::map<std::string, int> sent;
        for (auto& request : server.requests())
            if (request["method"] == "POST") ++sent[request["token"]];
        EXPECT_EQ(sent, (std::map<std::string, int>{{token, 8}}));
        // Nothing of the making is left behind.
        EXPECT_EQ(Outbox(player), std::vector<std::string>{"absent"});
    }
}

TEST(SimSubmit, AddressesOtherThanPlainHttpAreRefusedInOneLineBeforeAnything) {
    ScratchDir player, files;
    files.write("game", "a game");
    const struct {
        const char* url;
        const char* why;
    } cases[] = {
        {"https://scores.example", "https:// is not spoken here; give the http:// address of a TLS proxy"},
        {"ftp://scores.example", "only http://HOST[:PORT][/PREFIX] is taken"},
        {"scores.example", "only http://HOST[:PORT][/PREFIX] is taken"},
        {"http://", "no host"},
        {"http://:8080/x", "no host"},
        {"http://player:secret@scores.example", "without user, query, fragment or escapes"},
        {"http://scores.example/?q=1", "without user, query, fragment or escapes"},
        {"http://scores.example:0", "the port is not a number from 1 to 65535"},
        {"http://scores.example:65536", "the port is not a number from 1 to 65535"},
        {"http://scores.example:80x", "the port is not a number from 1 to 65535"},
        {"http://scores.example/a/../b", "a path prefix with . or .."},
        {"http://scores example", "spaces or control characters"},
        {"http://sc_ores.example", "a bad host name"},
        {"http://[::1", "an IPv6 address without its closing ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Result r = Submit(player, {"--server", c.url, files.file("game")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("velkaris-sim: bad --server address: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos);
    }
    // Nothing was made in the player's folder.
    EXPECT_EQ(access(player.file("public-token").c_str(), F_OK), -1);
    EXPECT_EQ(Outbox(player), std::vector<std::string>{"absent"});
    // A wrong command line is not "try again later" either.
    EXPECT_EQ(Submit(player, {files.file("game")}).status, 1);
    EXPECT_EQ(Submit(player, {"--server", "http://a", "--wait", "-1"}).status, 1);
}

TEST(SimSubmit, ServerAnswersAreReadAsFlatJsonOnly) {
    std::map<std::string, std::string> json;
    ASSERT_TRUE(ParseFlatJson(" {\"id\": 12, \"status\":\"refused\", \"reason\":\"a \\\"b\\\"\\n\\u00e9\", \"x\":null} ",
                              &json));
    EXPECT_EQ(json["id"], "12");
    EXPECT_EQ(json["status"], "refused");
    EXPECT_EQ(json["reason"], "a \"b\"\n\xc3\xa9");
    EXPECT_EQ(json["x"], "null");
    EXPECT_TRUE(ParseFlatJson("{}", &json));
    for (const char* bad : {"", "[]", "{\"a\":1", "{\"a\":1}x", "{\"a\":{}}", "{\"a\":\"\\q\"}", "{a:1}",
                            "{\"a\":1,}", "{\"a\":\"tab\there\"}"}) {
        EXPECT_FALSE(ParseFlatJson(bad, &json)) << bad;
    }
    // What the server says reaches the terminal as one plain line.
    EXPECT_EQ(OneLine("a\nb\x1b[2Jc"), "a b [2Jc");
    EXPECT_EQ(OneLine(std::string(300, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
