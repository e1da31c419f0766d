// Clients that try to hold velkaris-server: connections that send nothing,
// a body trickled a byte a second, headers past the limit, more
// connections than allowed.  Meanwhile an ordinary request must still be
// answered at once, and none of them may leave anything stored.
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

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, (sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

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

    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect(port);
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

}  // namespace
}  // namespace server_test
