// The network side of the API: Boost.Beast over Asio, asynchronous, on a
// few I/O threads.  Every connection is bounded in time and size so that
// slow or hostile clients cannot hold the server:
//   - its request header must arrive whole within 5 s of the connection (or
//     of the previous answer, on a kept-alive connection) and within 8 KiB;
//   - its body within 10 s more, at most 1 MiB (store::kMaxFileBytes);
//   - at most max_connections are open at once, and at most
//     max_connections_per_address from one address (client_limits.h: an
//     IPv6 address counts by its /64; a trusted proxy has no cap of its
//     own); past either a new connection is closed as soon as it is
//     accepted;
//   - uploads are limited per token and per client address each minute
//     (client_limits.h): past that a 429 with Retry-After is sent as soon as the
//     header is read, before the body or the Api.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api.h"

namespace server {

struct HttpOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 8041;
    int threads = 2;
    int max_connections = 512;
    int max_connections_per_address = 32;
    // Uploads a minute per player token and per client address; 0: no limit.
    int uploads_per_token = 10;
    int uploads_per_address = 30;
    // Peers whose X-Forwarded-For gives the client address (its rightmost
    // entry), as normalised addresses (client_limits.h); the header is ignored
    // from anyone else.
    std::vector<std::string> trusted_proxies;
    int header_timeout_s = 5;
    int body_timeout_s = 10;
    int idle_timeout_s = 5;
    // Answers GET /healthz when set (before the Api; main.cpp knows what
    // is running).
    std::function<Response()> health;
};

class HttpServer {
public:
    HttpServer(Api& api, HttpOptions options);
    ~HttpServer();
    // Binds and listens; throws std::runtime_error when it cannot.  The
    // port bound (useful with port 0) comes back.
    unsigned short Listen();
    // Serves on options.threads threads until Stop, then returns once the
    // requests in flight are answered (or after a grace period).
    void Run();
    // From any thread: stop accepting, close idle connections, let the
    // others finish their request.
    void Stop();

    struct Impl;  // the connections reach it (http_server.cpp)

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
