// velkaris-server's network side apart from hostile clients: its command
// line, GET /healthz, the /metrics text as a scraper parses it, and the
// per-client limits' arithmetic (client_limits.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api.h"
#include "client_limits.h"
#include "server/server_harness.h"

namespace server_test {
namespace {

using nlohmann::json;

// /usr/bin/python3 SCRIPT ARG: its exit status and standard output (and
// error), or -1 when it could not be run.
int Python(const std::string& script, const std::string& arg, std::string* out) {
    const std::string scratch = ScratchFolder("python");
    const std::string out_path = scratch + "/out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/usr/bin/python3", "python3", "-c", script.c_str(), arg.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    *out = text.str();
    RemoveFolder(scratch);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts far past what a 160-byte line could hold, read back by the
// parser Prometheus's own Python client uses: every sample whole.
TEST(NetMetrics, TheHistogramParsesWholeAtAnyCount) {
    server::RequestMetrics metrics;
    const int64_t fast = 9'000'000'000'000'000'000LL / 3, slow = 123'456'789'012'345LL;
    metrics.Record(200, 0.0004, fast);
    metrics.Record(503, 7.5, slow);
    metrics.Record(404, 0.02);
    const std::string scratch = ScratchFolder("metrics");
    const std::string path = scratch + "/metrics.txt";
    std::ofstream(path) << metrics.Text();
    std::string out;
    const int status = Python(
        "import sys\n"
        "try:\n"
        "    from prometheus_client.parser import text_string_to_metric_families\n"
        "except ImportError:\n"
        "    print('no prometheus_client'); sys.exit(77)\n"
        "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
        "    for s in family.samples:\n"
        "        print(s.name, ','.join(k + '=' + v for k, v in sorted(s.labels.items())), repr(s.value))\n",
        path, &out);
    RemoveFolder(scratch);
    if (status == 77 || status == 127) GTEST_SKIP() << "/usr/bin/python3 with prometheus_client is needed: " << out;
    ASSERT_EQ(status, 0) << out;
    const int64_t all = fast + slow + 1;
    // The parser gives floats: compare as Python prints them.
    auto as_float = [](int64_t n) {
        std::string out;
        Python("import sys; print(repr(float(sys.argv[1])))", std::to_string(n), &out);
        return out.substr(0, out.find('\n'));
    };
    EXPECT_NE(out.find("velkaris_http_request_duration_seconds_count  " + as_float(all) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("velkaris_http_request_duration_seconds_bucket le=+Inf " + as_float(all) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("velkaris_http_request_duration_seconds_bucket le=0.001 " + as_float(fast) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("velkaris_http_requests_total status=503 " + as_float(slow) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("velkaris_http_request_duration_seconds_sum "), std::string::npos) << out;
}

TEST(NetLimits, TheClientAddressIsForwardedOnlyByATrustedProxy) {
    const std::vector<std::string> trusted{"10.0.0.1", "::1"};
    struct Case {
        std::string peer;
        std::vector<std::string> forwarded;
        std::string client;
    } cases[] = {
        {"192.0.2.5", {}, "192.0.2.5"},
        {"192.0.2.5", {"198.51.100.1"}, "192.0.2.5"},                       // not a proxy of ours
        {"10.0.0.1", {}, "10.0.0.1"},                                       // the proxy's own request
        {"10.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
        {"10.0.0.1", {"1.1.1.1, 2.2.2.2 , 198.51.100.1 "}, "198.51.100.1"},  // the rightmost
        {"10.0.0.1", {"1.1.1.1", "198.51.100.2"}, "198.51.100.2"},          // of the last field
        {"10.0.0.1", {"198.51.100.1, garbage"}, "10.0.0.1"},                // no address: the peer
        {"10.0.0.1", {"198.51.100.1,"}, "10.0.0.1"},
        {"::ffff:10.0.0.1", {"2001:db8::7"}, "2001:db8::7"},                // a mapped IPv4 peer is IPv4
        {"::1", {"::ffff:198.51.100.3"}, "198.51.100.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer + " " + (c.forwarded.empty() ? "" : c.forwarded.back()));
        EXPECT_EQ(server::ClientAddress(c.peer, trusted, c.forwarded), c.client);
    }
    // IPv6 clients are counted by their /64.
    EXPECT_EQ(server::AddressKey("2001:db8:1:2:aaaa::1"), server::AddressKey("2001:db8:1:2:bbbb::9"));
    EXPECT_NE(server::AddressKey("2001:db8:1:2::1"), server::AddressKey("2001:db8:1:3::1"));
    EXPECT_EQ(server::AddressKey("::ffff:192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(server::AddressKey("not an address"), "");
}

TEST(NetLimits, UploadBucketsRefillOverAMinuteAndStayBounded) {
    using Clock = server::UploadLimiter::Clock;
    const Clock::time_point t0 = Clock::now();
    auto at = [&](double s) { return t0 + std::chrono::milliseconds((long)(s * 1000)); };
    server::UploadLimiter limits(2, 3, 50);
    EXPECT_EQ(limits.Take("a", "one", at(0)), 0);
    EXPECT_EQ(limits.Take("a", "one", at(0)), 0);
    EXPECT_EQ(limits.Take("a", "one", at(0)), 30);    // 2 a minute: one every 30 s
    EXPECT_EQ(limits.Take("a", "one", at(20)), 10);   // two thirds refilled
    EXPECT_EQ(limits.Take("a", "one", at(30)), 0);    // one whole
    EXPECT_EQ(limits.Take("a", "two", at(30)), 0);
    EXPECT_EQ(limits.Take("a", "three", at(30)), 10);  // the address's 3 a minute: half of one left
    EXPECT_EQ(limits.Take("b", "three", at(30)), 0);
    // Idle a minute: full again, no more.
    EXPECT_EQ(limits.Take("a", "one", at(200)), 0);
    EXPECT_EQ(limits.Take("a", "one", at(200)), 0);
    EXPECT_GT(limits.Take("a", "one", at(200)), 0);
    // A thousand clients at once: never more than 50 buckets held, and the
    // oldest dropped are ones refilled anyway.
    for (int i = 0; i < 1000; ++i) limits.Take("x" + std::to_string(i), "t" + std::to_string(i), at(300));
    EXPECT_LE(limits.entries(), 50u);
    EXPECT_EQ(server::UploadLimiter(0, 0).Take("a", "one"), 0);
    server::UploadLimiter address_only(0, 1);
    EXPECT_EQ(address_only.Take("a", "one", at(0)), 0);
    EXPECT_EQ(address_only.Take("a", "two", at(0)), 60);
}

// Every refusal is one line on standard error and exit status 2, before
// anything is opened; --help lists a command's options with defaults.
TEST(NetCommandLine, BadArgumentsAreRefusedInOneLineAndHelpShowsTheDefaults) {
    const std::string scratch = ScratchFolder("cmdline");
    const std::string db = "sqlite:" + scratch + "/scores.db";
    std::filesystem::create_directories(scratch + "/empty-site");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in standard output (status 0) or error
    } cases[] = {
        {{"serve", "--help"}, 0, "--max-connections-per-address N"},
        {{"serve", "--db", db, "--help"}, 0, "default 10,30"},
        {{"work", "--help"}, 0, "--lease SECONDS"},
        {{"admin", "--help"}, 0, "usage: velkaris-server admin"},
        {{"--help"}, 0, "velkaris-server work"},
        {{}, 2, "no command"},
        {{"play"}, 2, "unknown command play"},
        {{"serve"}, 2, "--db URL is needed"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:abc"}, 2, "the port must be a number"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:"}, 2, "the port must be a number"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:65536"}, 2, "the port must be a number"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:-1"}, 2, "the port must be a number"},
        {{"serve", "--db", db, "--listen", "::1:8041"}, 2, "goes in brackets"},
        {{"serve", "--db", db, "--listen", "[::1]8041"}, 2, "--listen takes"},
        {{"serve", "--db", db, "--listen", "[127.0.0.1]:8041"}, 2, "--listen takes"},
        {{"serve", "--db", db, "--listen", "example.com:8041"}, 2, "--listen takes"},
        {{"serve", "--db", db, "--listen", "8041"}, 2, "--listen takes"},
        {{"serve", "--db", db, "--listen", "300.1.1.1:8041"}, 2, "--listen takes"},
        {{"serve", "--db", db, "--site", scratch + "/nowhere"}, 2, "is not a folder"},
        {{"serve", "--db", db, "--site", scratch + "/empty-site"}, 2, "holds no files"},
        {{"serve", "--db", db, "--lease", "0"}, 2, "--lease must be a number from 1"},
        {{"serve", "--db", db, "--max-connections", "10", "--max-connections-per-address", "11"}, 2,
         "--max-connections-per-address must be a number from 1 to 10"},
        {{"serve", "--db", db, "--uploads-per-minute", "ten"}, 2, "--uploads-per-minute takes N or N,M"},
        {{"serve", "--db", db, "--uploads-per-minute", "10,"}, 2, "--uploads-per-minute takes N or N,M"},
        {{"serve", "--db", db, "--uploads-per-minute", "-1"}, 2, "--uploads-per-minute takes N or N,M"},
        {{"serve", "--db", db, "--trust-proxy", "10.0.0.1,proxy.example"}, 2, "\"proxy.example\" is not one"},
        {{"serve", "--db", db, "--batch", "2"}, 2, "serve takes no --batch"},
        {{"work", "--db", db, "--site", scratch}, 2, "work takes no --site"},
        {{"work", "--db", db, "extra"}, 2, "work takes no argument extra"},
        {{"serve", "--db", db, "--bogus", "1"}, 2, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::string out, err;
        EXPECT_EQ(Command(c.args, &out, &err), c.status) << err;
        const std::string& text = c.status == 0 ? out : err;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        if (c.status != 0) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(out, "");
        }
    }
    // None of them made a database.
    EXPECT_FALSE(std::filesystem::exists(scratch + "/scores.db"));
    RemoveFolder(scratch);
}

// The forms of --listen that are taken, and the database named in the log
// as an absolute path.
TEST(NetCommandLine, ListensOnLocalhostAndIPv6AndLogsTheDatabase) {
    const std::string scratch = ScratchFolder("listen");
    {
        Server server("sqlite:" + scratch + "/scores.db", scratch, {"--listen", "localhost:0", "--workers", "0"});
        EXPECT_EQ(Http(server.port(), "GET", "/healthz").status, 200);
        const std::string log = server.process().Log();
        EXPECT_NE(log.find("\"address\":\"127.0.0.1\""), std::string::npos) << log;
        EXPECT_NE(log.find("{\"db\":\"sqlite:" + scratch + "/scores.db\",\"event\":\"database\""), std::string::npos)
            << log;
    }
    {
        // Needs an IPv6 loopback; a machine without one refuses to bind.
        Process p({"serve", "--db", "sqlite:" + scratch + "/scores.db", "--listen", "[::1]:0", "--workers", "0",
                   "--site", scratch + "/site"},
                  scratch + "/v6.log");
        p.WaitFor("\"event\":\"listening\"", 20);
        const std::string log = p.Log();
        if (log.find("cannot listen") == std::string::npos) {
            EXPECT_NE(log.find("\"address\":\"::1\""), std::string::npos) << log;
        }
    }
    RemoveFolder(scratch);
}

TEST(NetHealth, HealthzTellsWhatRunsAnd503WhenTheDatabaseIsDown) {
    const std::string scratch = ScratchFolder("health");
    {
        Server server("sqlite:" + scratch + "/scores.db", scratch + "/one");
        const Reply r = Http(server.port(), "GET", "/healthz");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(json::parse(r.body), json::parse(R"({"ok":true,"database":"up","verifier":"up","queue":0})"));
        EXPECT_EQ(Http(server.port(), "POST", "/healthz").status, 405);
        EXPECT_EQ(Http(server.port(), "HEAD", "/healthz").status, 200);
    }
    {
        Server server("sqlite:" + scratch + "/scores.db", scratch + "/two", {"--workers", "0"});
        const Reply r = Http(server.port(), "GET", "/healthz");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Field(r.body, "verifier"), "none");
    }
    {
        // A PostgreSQL server that is not there (nothing listens on port 1):
        // serve starts anyway, says so, and its health is 503.  The
        // password in the URL is never logged.
        Process p({"serve", "--db", "postgresql://velkaris:hunter2@127.0.0.1:1/scores", "--listen", "127.0.0.1:0",
                   "--workers", "0", "--uploads-per-minute", "0"},
                  scratch + "/pg.log");
        const bool listening = p.WaitFor("\"event\":\"listening\"", 20);
        const std::string log = p.Log();
        if (log.find("PostgreSQL") != std::string::npos && !listening)
            GTEST_SKIP() << "no PostgreSQL backend: " << log;
        ASSERT_TRUE(listening) << log;
        EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
        EXPECT_NE(log.find("postgresql://velkaris:***@127.0.0.1:1/scores"), std::string::npos) << log;
        int port = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"event\":\"listening\"") != std::string::npos) port = json::parse(line)["port"];
        const Reply r = Http(port, "GET", "/healthz");
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(Field(r.body, "ok"), "false");
        EXPECT_EQ(Field(r.body, "database"), "down");
        EXPECT_EQ(Field(r.body, "verifier"), "none");
    }
    RemoveFolder(scratch);
}

}  // namespace
}  // namespace server_test
