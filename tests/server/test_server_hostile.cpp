// Clients that try to hold velkaris-server: connections that send nothing,
// a body trickled a byte a second, headers past the limit, more
// connections than allowed, from one address hundreds of them reopened as
// fast as they are cut, a flood of uploads.  Meanwhile an ordinary request
// must still be answered at once, and none of them may leave anything
// stored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

#include "server/server_harness.h"

namespace server_test {
namespace {

using Clock = std::chrono::steady_clock;

// Waits (at most seconds) until the server has closed every socket: each
// reads an end of file (or a reset).  How many are still open then.
int StillOpen(std::vector<int>& fds, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    std::vector<bool> closed(fds.size(), false);
    int open = (int)fds.size();
    while (open > 0 && Clock::now() < deadline) {
        std::vector<pollfd> p;
        for (size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) p.push_back({fds[i], POLLIN, 0});
        if (poll(p.data(), p.size(), 100) <= 0) continue;
        for (const pollfd& q : p) {
            if (!(q.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = recv(q.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) continue;  // an answer (a 431, say): the end follows
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i] == q.fd && !closed[i]) {
                    closed[i] = true;
                    --open;
                }
        }
    }
    return open;
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override { scratch_ = ScratchFolder("hostile"); }
    void TearDown() override {
        server_.reset();
        RemoveFolder(scratch_);
    }
    std::string scratch_;
    std::unique_ptr<Server> server_;
};

TEST_F(HostileClients, SilentTricklingAndOversizedClientsDoNotHoldTheServer) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_);
    const int port = server_->port();
    const auto start = Clock::now();

    // From eight addresses, each within its share of the connections, so
    // that it is the header's time that cuts them.
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect(port, "127.0.0." + std::to_string(2 + i % 8));
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }

    // Uploads that send their header, then the replay a byte a second.
    const std::string replay = ReplayBytes("classic-easy-BO-380.rpl");
    std::atomic<bool> done{false};
    std::vector<double> cut_after(3, -1);
    std::vector<std::thread> tricklers;
    for (int t = 0; t < 3; ++t) {
        tricklers.emplace_back([&, t] {
            const int fd = Connect(port);
            if (fd < 0) return;
            const std::string head = "POST /api/replays HTTP/1.1\r\nHost: x\r\nX-Velkaris-Token: t\r\nContent-Length: " +
                                     std::to_string(replay.size()) + "\r\n\r\n";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            for (size_t i = 0; i < replay.size() && !done; ++i) {
                if (send(fd, &replay[i], 1, MSG_NOSIGNAL) != 1) break;
                pollfd p{fd, POLLIN, 0};
                // A byte a second, or the server's end.
                if (poll(&p, 1, 1000) > 0) {
                    char c;
                    if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) break;
                }
            }
            cut_after[t] = std::chrono::duration<double>(Clock::now() - start).count();
            close(fd);
        });
    }

    // Headers past 8 KiB: refused with 431 and closed.
    for (int i = 0; i < 3; ++i) {
        const Reply r = Http(port, "GET", "/", "", {{"X-Filler", std::string(9000, 'a')}}, 5);
        EXPECT_EQ(r.status, 431) << r.body;
    }

    // Meanwhile an ordinary request is answered within a second, again and again.
    for (int i = 0; i < 3; ++i) {
        const Reply r = Http(port, "GET", "/api/tables/classic/hard", "", {}, 1);
        EXPECT_EQ(r.status, 200) << "request " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }

    // The silent ones are closed once the header's 5 s have passed.
    EXPECT_EQ(StillOpen(silent, 8), 0);
    for (int fd : silent) close(fd);

    // The trickled bodies are cut when their 10 s are up, long before the
    // 2052 seconds they would need.
    const auto wait_until = Clock::now() + std::chrono::seconds(20);
    for (std::thread& t : tricklers) {
        while (Clock::now() < wait_until && cut_after[&t - &tricklers[0]] < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    for (std::thread& t : tricklers) t.join();
    for (double s : cut_after) {
        EXPECT_GT(s, 0);
        EXPECT_LT(s, 20);
    }

    // Nothing of theirs was stored.
    EXPECT_EQ(Http(port, "GET", "/api/replays/1").status, 404);
    const Reply metrics = Http(port, "GET", "/metrics");
    EXPECT_NE(metrics.body.find("velkaris_queue_depth 0\n"), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find("velkaris_http_requests_total{status=\"431\"} 3\n"), std::string::npos) << metrics.body;
}

TEST_F(HostileClients, ConnectionsPastTheCapAreClosedAtOnce) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_,
                                       std::vector<std::string>{"--max-connections", "20", "--workers", "0"});
    const int port = server_->port();
    std::vector<int> held;
    for (int i = 0; i < 20; ++i) held.push_back(Connect(port));
    // Let the server take them all before the one past the cap.
    EXPECT_EQ(Http(port, "GET", "/", "", {}, 2).status, 0);
    std::vector<int> over{Connect(port)};
    EXPECT_EQ(StillOpen(over, 2), 0);
    close(over[0]);
    // Once the held ones time out, the server answers again.
    EXPECT_EQ(StillOpen(held, 8), 0);
    for (int fd : held) close(fd);
    EXPECT_EQ(Http(port, "GET", "/", "", {}, 2).status, 200);
}

// Reads one answer from fd: its header and, unless it answers a HEAD,
// Content-Length bytes of body; bytes past it stay in pending for the next.
// Its status, 0 when the connection ended first.
int ReadAnswer(int fd, std::string* pending, std::string* header, std::string* body, bool head = false) {
    std::string& raw = *pending;
    char buf[4096];
    for (;;) {
        const size_t end = raw.find("\r\n\r\n");
        if (end != std::string::npos) {
            const size_t at = raw.find("Content-Length: ");
            const size_t length = head || at == std::string::npos || at > end ? 0 : std::atol(raw.c_str() + at + 16);
            if (raw.size() >= end + 4 + length) {
                *header = raw.substr(0, end + 4);
                *body = raw.substr(end + 4, length);
                raw.erase(0, end + 4 + length);
                return std::atoi(header->c_str() + 9);
            }
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        raw.append(buf, (size_t)n);
    }
}

TEST_F(HostileClients, AKeptAliveConnectionIsServedThenClosedWhenIdle) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_,
                                       std::vector<std::string>{"--workers", "0"});
    const int fd = Connect(server_->port());
    ASSERT_GE(fd, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Two requests at once, then a third: answered in order on the one
    // connection, a HEAD with the length of what a GET would send.
    const std::string two = "GET /api/tables/arcade/easy HTTP/1.1\r\nHost: x\r\n\r\n"
                            "HEAD /index.html HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, two.data(), two.size(), MSG_NOSIGNAL), (ssize_t)two.size());
    std::string pending, header, body;
    EXPECT_EQ(ReadAnswer(fd, &pending, &header, &body), 200);
    EXPECT_EQ(body, "{\"entries\":[],\"offset\":0,\"total\":0}");
    // The HEAD's answer has no body, though its Content-Length is the page's.
    EXPECT_EQ(ReadAnswer(fd, &pending, &header, &body, true), 200);
    EXPECT_NE(header.find("Content-Length: 39\r\n"), std::string::npos) << header;
    EXPECT_EQ(pending, "");
    const std::string third = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, third.data(), third.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ReadAnswer(fd, &pending, &header, &body), 200);
    EXPECT_EQ(header.find("Connection: close"), std::string::npos);
    // Then nothing: the server ends the connection after its idle time.
    std::vector<int> fds{fd};
    EXPECT_EQ(StillOpen(fds, 8), 0);
    close(fd);
}

// A chunked upload has no length to refuse it by: it is cut at 1 MiB.
TEST_F(HostileClients, AChunkedUploadPastTheLimitIsRefused) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_,
                                       std::vector<std::string>{"--workers", "0"});
    const int fd = Connect(server_->port());
    ASSERT_GE(fd, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string request = "POST /api/replays HTTP/1.1\r\nHost: x\r\nX-Velkaris-Token: t\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
    const std::string replay = ReplayBytes("classic-easy-BO-380.rpl");
    const std::string chunk(64 * 1024, '\0');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", replay.size());
    request += size + replay + "\r\n";
    for (int i = 0; i < 32; ++i) {  // 2 MiB more
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        request += size + chunk + "\r\n";
    }
    request += "0\r\n\r\n";
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    std::string pending, header, body;
    EXPECT_EQ(ReadAnswer(fd, &pending, &header, &body), 413) << body;
    close(fd);
    EXPECT_EQ(Http(server_->port(), "GET", "/api/replays/1").status, 404);
}

// One client (127.0.0.2) keeps hundreds of connections open, silent or
// trickling a byte now and then, and opens a new one whenever one is cut.
// It gets its share (32) and no more: everyone else (127.0.0.1) is answered
// throughout.  The server-wide cap is set below what the client holds, so
// without a cap per address it would take every place.
TEST_F(HostileClients, OneAddressHoldingHundredsOfConnectionsLeavesRoomForOthers) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_,
                                       std::vector<std::string>{"--max-connections", "128", "--workers", "0"});
    const int port = server_->port();
    constexpr int kHeld = 400;
    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread hog([&] {
        std::vector<int> fds(kHeld, -1);
        while (!done) {
            for (int i = 0; i < kHeld && !done; ++i) {
                if (fds[i] >= 0) {
                    pollfd p{fds[i], POLLIN, 0};
                    char buf[256];
                    if (poll(&p, 1, 0) > 0 && recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                        close(fds[i]);
                        fds[i] = -1;
                    } else if (i % 2) {
                        send(fds[i], "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);  // a header that never ends
                    }
                }
                if (fds[i] < 0) {
                    fds[i] = Connect(port, "127.0.0.2");
                    if (fds[i] >= 0) ++reopened;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    });
    // Others' requests over 7 s, past the 5 s after which the server cuts
    // the client's silent connections and the client opens them again.
    int answered = 0, sent = 0;
    const auto until = Clock::now() + std::chrono::seconds(7);
    while (Clock::now() < until) {
        const Reply r = Http(port, "GET", "/api/tables/classic/hard", "", {}, 2);
        ++sent;
        if (r.status == 200) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    hog.join();
    EXPECT_EQ(answered, sent);
    EXPECT_GT(sent, 50);
    // It kept trying: far more connections than it was allowed to keep.
    EXPECT_GT(reopened.load(), kHeld);
}

// Uploads a minute per token (3) and per address (5): past either, a 429
// with Retry-After, sent before the body is read, stored nowhere; other
// tokens and addresses go on.
TEST_F(HostileClients, AFloodOfUploadsIsTurnedAwayPerTokenAndPerAddress) {
    server_ = std::make_unique<Server>("sqlite:" + scratch_ + "/scores.db", scratch_,
                                       std::vector<std::string>{"--uploads-per-minute", "3,5", "--workers", "0"});
    const int port = server_->port();
    const std::string replay = ReplayBytes("classic-easy-BO-380.rpl");
    auto upload = [&](const std::string& token, const std::string& from = "") {
        return Http(port, "POST", "/api/replays", replay, {{"X-Velkaris-Token", token}}, 10, from);
    };
    for (int i = 0; i < 3; ++i) {
        const Reply r = upload("flood-token");
        EXPECT_TRUE(r.status > 0 && r.status != 429 && r.status < 500) << i << ": " << r.status << " " << r.body;
    }
    const Reply limited = upload("flood-token");
    EXPECT_EQ(limited.status, 429) << limited.body;
    EXPECT_NE(Field(limited.body, "error"), "null");
    // The bucket refills at 3 a minute: the next upload in 20 s.
    EXPECT_EQ(limited.headers.count("retry-after") ? limited.headers.at("retry-after") : "", "20");
    // The same token from elsewhere is still that token.
    EXPECT_EQ(upload("flood-token", "127.0.0.2").status, 429);
    // Another token from the first address: two more, then the address's 5.
    EXPECT_NE(upload("other-token").status, 429);
    EXPECT_NE(upload("other-token").status, 429);
    const Reply address_limited = upload("third-token");
    EXPECT_EQ(address_limited.status, 429);
    EXPECT_EQ(address_limited.headers.count("retry-after") ? address_limited.headers.at("retry-after") : "", "12");
    // Uploads without a token count against the address too.
    EXPECT_EQ(upload("").status, 429);
    // Another client with a token of its own is not held back.
    EXPECT_NE(upload("fourth-token", "127.0.0.3").status, 429);
    // Reads are not limited.
    EXPECT_EQ(Http(port, "GET", "/api/tables/classic/hard").status, 200);

    // The refused ones never reached the storage, and the log names the
    // client but never a token.
    const Reply metrics = Http(port, "GET", "/metrics");
    EXPECT_NE(metrics.body.find("velkaris_http_requests_total{status=\"429\"} 4\n"), std::string::npos) << metrics.body;
    const std::string log = server_->process().Log();
    EXPECT_EQ(log.find("flood-token"), std::string::npos);
    EXPECT_NE(log.find("\"client\":\"127.0.0.3\""), std::string::npos);
}

// Behind a proxy every request comes from the proxy: with --trust-proxy the
// client is the rightmost address of X-Forwarded-For (what the proxy saw),
// and only from that proxy; anyone else's header is ignored.
TEST_F(HostileClients, ClientsBehindATrustedProxyAreLimitedByTheirForwardedAddress) {
    server_ = std::make_unique<Server>(
        "sqlite:" + scratch_ + "/scores.db", scratch_,
        std::vector<std::string>{"--uploads-per-minute", "0,2", "--trust-proxy", "192.0.2.1,127.0.0.1",
                                 "--max-connections-per-address", "4", "--workers", "0"});
    const int port = server_->port();
    // The proxy speaks for all its clients: more connections than one
    // address may hold, and still answered.
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) held.push_back(Connect(port));
    EXPECT_EQ(Http(port, "GET", "/api/tables/classic/hard", "", {}, 2).status, 200);
    for (int fd : held) close(fd);
    const std::string replay = ReplayBytes("classic-easy-BO-380.rpl");
    auto upload = [&](const std::string& forwarded, const std::string& from = "") {
        return Http(port, "POST", "/api/replays", replay, {{"X-Forwarded-For", forwarded}}, 10, from).status;
    };
    // The leftmost entries are the client's own word: they change nothing.
    EXPECT_NE(upload("203.0.113.7, 198.51.100.9"), 429);
    EXPECT_NE(upload("10.0.0.1, 198.51.100.9"), 429);
    EXPECT_EQ(upload("10.0.0.2,198.51.100.9"), 429);
    // Another client behind the same proxy.
    EXPECT_NE(upload("198.51.100.10"), 429);
    // Not from the proxy: the header is ignored, the peer counts.
    EXPECT_NE(upload("198.51.100.11", "127.0.0.2"), 429);
    EXPECT_NE(upload("198.51.100.12", "127.0.0.2"), 429);
    EXPECT_EQ(upload("198.51.100.13", "127.0.0.2"), 429);
    // A forwarded value that is no address: the proxy itself counts.
    EXPECT_NE(upload("unknown"), 429);
    const std::string log = server_->process().Log();
    EXPECT_NE(log.find("\"client\":\"198.51.100.9\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"client\":\"127.0.0.2\""), std::string::npos);
    EXPECT_EQ(log.find("198.51.100.11"), std::string::npos);
}

}  // namespace
}  // namespace server_test
