#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client_limits.h"
#include "log.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace server {

namespace {

constexpr unsigned kHeaderLimit = 8 * 1024;
// How long an answer may take to leave, and how long a refused upload's
// rest is read and thrown away so that the client sees the answer (closing
// a socket with unread bytes resets the connection, and the client would
// lose the 413 it was sent).
constexpr int kWriteTimeoutS = 10;
constexpr int kDrainTimeoutS = 2;
constexpr size_t kDrainLimit = 4 << 20;
// How long a stop waits for the connections still answering.
constexpr int kStopGraceS = 15;

class Session;

}  // namespace

struct HttpServer::Impl {
    Impl(Api& a, HttpOptions o)
        : api(a),
          opt(std::move(o)),
          acceptor(ioc),
          retry(ioc),
          per_address(opt.max_connections_per_address),
          uploads(opt.uploads_per_token, opt.uploads_per_address) {}

    void Accept();
    void Forget(Session* s) {
        std::lock_guard<std::mutex> lock(sessions_mutex);
        sessions.erase(s);
    }

    Api& api;
    HttpOptions opt;
    net::io_context ioc;
    tcp::acceptor acceptor;
    net::steady_timer retry;  // accepting again after a failed accept
    std::atomic<int> connections{0};
    ConnectionCounter per_address;
    UploadLimiter uploads;
    std::atomic<bool> stopping{false};
    std::mutex sessions_mutex;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    // Run waits on this for a stop (or its own end) to start the grace period.
    std::mutex stop_mutex;
    std::condition_variable stop_changed;
    bool ran_out = false;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    // peer: the address the connection came from; key: what it is counted
    // under (ConnectionCounter), already counted.
    Session(tcp::socket socket, HttpServer::Impl& server, std::string peer, std::string key)
        : stream_(std::move(socket)), server_(server), peer_(std::move(peer)), key_(std::move(key)), client_(peer_) {}
    ~Session() {
        server_.Forget(this);
        if (!key_.empty()) server_.per_address.Close(key_);
        --server_.connections;
    }

    void Start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(true); });
    }

    // The server is stopping: a connection waiting for a request is closed,
    // one with a request under way finishes it (and is closed after).
    void StopIdle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::kHeader) self->Close();
        });
    }

private:
    enum class Phase { kHeader, kBody, kBusy };

    void ReadHeader(bool first) {
        if (server_.stopping) return Close();
        phase_ = Phase::kHeader;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // Only an upload has a body worth reading; the limit is the largest
        // file the storage keeps.  A game's replay is its 52-byte header and
        // 2000-byte blocks of (count, input) pairs, each pair up to 255
        // frames, so even a long game's replay is tens of kilobytes: 1 MiB
        // leaves ample room and bounds what one connection can make the
        // server hold in memory.
        parser_->body_limit(store::kMaxFileBytes);
        // The header's time counts from the connection (or the previous
        // answer): a kept-alive connection that sends nothing is closed
        // after the idle time.
        stream_.expires_after(std::chrono::seconds(first ? server_.opt.header_timeout_s : server_.opt.idle_timeout_s));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
    }

    void OnHeader(beast::error_code ec, size_t) {
        if (ec) return Failed(ec);
        const auto& req = parser_->get();
        std::vector<std::string> forwarded;
        if (!server_.opt.trusted_proxies.empty())
            for (auto range = req.equal_range("X-Forwarded-For"); range.first != range.second; ++range.first)
                forwarded.emplace_back(range.first->value());
        client_ = ClientAddress(peer_, server_.opt.trusted_proxies, forwarded);
        // A flood of uploads is turned away here, before its body is read
        // or anything reaches the storage.
        if (req.method() == http::verb::post && PathOf(std::string(req.target())) == "/api/replays") {
            const int wait = server_.uploads.Take(AddressKey(client_), std::string(req["X-Velkaris-Token"]));
            if (wait > 0) {
                Response r = Error(429, "too many uploads; try again in " + std::to_string(wait) + " s");
                r.headers.emplace_back("Retry-After", std::to_string(wait));
                return Refuse(std::move(r));
            }
        }
        phase_ = Phase::kBody;
        stream_.expires_after(std::chrono::seconds(server_.opt.body_timeout_s));
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnRequest, shared_from_this()));
    }

    void Failed(beast::error_code ec) {
        if (ec == http::error::header_limit) return Refuse(Error(431, "request header too large"));
        if (ec == http::error::body_limit) return Refuse(Error(413, "a replay is at most 1 MiB"));
        // The client went away, was too slow, or the server is stopping.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
            ec == net::error::eof || ec == net::error::connection_reset || ec == http::error::partial_message)
            return Close();
        // Anything else is a request that is not HTTP/1.
        Refuse(Error(400, "bad request"));
    }

    // A request refused before it was read whole: answered, counted and
    // logged like the others, then the connection is closed.
    void Refuse(Response response) {
        server_.api.metrics().Record(response.status, 0);
        nlohmann::json line{{"event", "request"}, {"client", client_}, {"status", response.status}, {"ms", 0}};
        if (parser_ && parser_->is_header_done()) {
            line["method"] = std::string(parser_->get().method_string());
            line["path"] = PathOf(std::string(parser_->get().target()));
        }
        LogLine(line);
        Answer(std::move(response), false, 11, true);
    }

    Response Health(const Request& request) {
        if (request.method != "GET" && request.method != "HEAD") {
            Response r = Error(405, "method not allowed");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        return server_.opt.health();
    }

    void OnRequest(beast::error_code ec, size_t) {
        if (ec) return Failed(ec);
        phase_ = Phase::kBusy;
        auto& req = parser_->get();
        Request request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        request.token = std::string(req["X-Velkaris-Token"]);
        request.body = std::move(req.body());
        request.client = client_;
        const auto t0 = std::chrono::steady_clock::now();
        Response response = server_.opt.health && PathOf(request.target) == "/healthz" ? Health(request)
                                                                                        : server_.api.Handle(request);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        server_.api.metrics().Record(response.status, seconds);
        // The path without its query, never a header: the token stays out.
        LogLine({{"event", "request"},
                 {"client", request.client},
                 {"method", request.method},
                 {"path", PathOf(request.target)},
                 {"status", response.status},
                 {"ms", std::round(seconds * 1e4) / 10}});
        const bool head = request.method == "HEAD";
        Answer(std::move(response), req.keep_alive() && !server_.stopping, req.version(), false, head);
    }

    void Answer(Response response, bool keep_alive, unsigned version, bool drain, bool head = false) {
        phase_ = Phase::kBusy;
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(response.status), version);
        res->set(http::field::server, "velkaris-server");
        res->set(http::field::content_type, response.content_type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : response.headers) res->set(name, value);
        res->keep_alive(keep_alive);
        const size_t length = response.body.size();
        if (!head) res->body() = std::move(response.body);
        res->content_length(length);
        stream_.expires_after(std::chrono::seconds(kWriteTimeoutS));
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive, drain](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            if (drain) return self->Drain();
            if (!keep_alive) return self->Close();
            self->ReadHeader(false);
        });
    }

    void Drain() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(std::chrono::seconds(kDrainTimeoutS));
        drained_ = 0;
        DrainMore();
    }

    void DrainMore() {
        if (!scratch_) scratch_ = std::make_unique<std::array<char, 16384>>();
        stream_.async_read_some(net::buffer(*scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainLimit) return self->Close();
            self->DrainMore();
        });
    }

    void Close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    const std::string peer_, key_;
    std::string client_;  // the peer, or the address a trusted proxy forwarded
    beast::flat_buffer buffer_{kHeaderLimit};
    std::optional<http::request_parser<http::string_body>> parser_;
    Phase phase_ = Phase::kHeader;
    std::unique_ptr<std::array<char, 16384>> scratch_;
    size_t drained_ = 0;
};

}  // namespace

void HttpServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: try again shortly
            // rather than spin.
            LogLine({{"event", "accept failed"}, {"error", ec.message()}});
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code) {
                if (!stopping) Accept();
            });
            return;
        }
        beast::error_code peer_ec;
        const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
        const std::string address = peer_ec ? std::string() : NormalAddress(peer.address().to_string());
        // One address may hold only its share of the connections, so that a
        // client opening hundreds leaves room for everyone else.  A trusted
        // proxy speaks for all its clients: only the server-wide cap holds
        // it (its key is empty, counted without a limit).
        const bool proxy = std::find(opt.trusted_proxies.begin(), opt.trusted_proxies.end(), address) !=
                           opt.trusted_proxies.end();
        const std::string key = proxy ? std::string() : AddressKey(address);
        if (peer_ec || connections >= opt.max_connections || (!proxy && !per_address.Open(key))) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            ++connections;
            auto session = std::make_shared<Session>(std::move(socket), *this, address, key);
            {
                std::lock_guard<std::mutex> lock(sessions_mutex);
                sessions[session.get()] = session;
            }
            session->Start();
        }
        Accept();
    });
}

HttpServer::HttpServer(Api& api, HttpOptions options) : impl_(std::make_unique<Impl>(api, std::move(options))) {}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::Listen() {
    Impl& s = *impl_;
    const tcp::endpoint endpoint(net::ip::make_address(s.opt.address), s.opt.port);
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(net::socket_base::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen(net::socket_base::max_listen_connections);
    return s.acceptor.local_endpoint().port();
}

void HttpServer::Run() {
    Impl& s = *impl_;
    s.Accept();
    // Once a stop has closed the listener and the idle connections, the I/O
    // threads run out of work and Run returns; a connection that outlasts
    // the grace period is cut.  The watcher is Run's own, started and
    // joined here, so nothing of it outlives the server whoever stops it.
    std::thread watcher([&s] {
        std::unique_lock<std::mutex> lock(s.stop_mutex);
        s.stop_changed.wait(lock, [&s] { return s.stopping || s.ran_out; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopGraceS);
        if (!s.stop_changed.wait_until(lock, deadline, [&s] { return s.ran_out; })) s.ioc.stop();
    });
    std::vector<std::thread> threads;
    for (int i = 1; i < s.opt.threads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
    s.ioc.run();
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(s.stop_mutex);
        s.ran_out = true;
    }
    s.stop_changed.notify_all();
    watcher.join();
}

void HttpServer::Stop() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.stop_mutex);
        if (s.stopping.exchange(true)) return;
    }
    net::post(s.ioc, [&s] {
        beast::error_code ec;
        s.acceptor.close(ec);
        s.retry.cancel();
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard<std::mutex> lock(s.sessions_mutex);
            for (auto& [raw, weak] : s.sessions)
                if (auto session = weak.lock()) open.push_back(session);
        }
        for (auto& session : open) session->StopIdle();
    });
    s.stop_changed.notify_all();
}

}  // namespace server
